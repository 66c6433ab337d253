// The stream path end to end: the simulated pod (pacing off, so it serves
// transfers as fast as they are queued) -> the driver's reader thread and its
// 32 queued transfers -> the StreamBufferRing -> GetNextStreamBuffer on the
// benchmark's thread, as a plug-in's worker takes the blocks.
//
// "blocks_per_s" is what the consumer receives; "x_top_rate" is that as a
// multiple of the pod's top rate (24 MHz: 366 blocks a second at one byte a
// sample, 732 at two). The target is at least 10.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "link/pod_identity.h"
#include "link/pod_link.h"
#include "sim/pod/sim_bus.h"
#include "sim/sequence_stimulus.h"
#include "veltra.h"

namespace {

constexpr double kTopRateHz = 24e6;
constexpr double kBlockBytes = 65536;

void streamPath(benchmark::State& state, bool sixteen) {
    auto bus = std::make_shared<veltra::sim::SimBus>();
    veltra::sim::PodConfig c;
    c.vendorId = veltra::kPodVendorId;
    c.productId = veltra::kPodProductId;
    c.releaseNumber = veltra::kSimulatedPodRelease;
    c.speed = 0;
    c.samples = [](const veltra::sim::StimulusParams&) -> std::unique_ptr<veltra::sim::Stimulus> {
        return std::make_unique<veltra::sim::SequenceStimulus>();
    };
    bus->plug(c);
    veltra::reloadPodLink(bus);
    if (InitializeKQExtractor(1, 2) != 1) {
        state.SkipWithError("no simulated pod");
        return;
    }
    std::vector<std::uint8_t> block(65536);
    std::vector<std::uint32_t> buf(65536);
    std::uint8_t trig[4] = {};
    const int started = sixteen
                            ? StartStreamingCapture16(247, 2, nullptr, 0, buf.data(), 65536, 65536)
                            : StartStreamingCapture(247, 2, trig, 0, block.data(), 65536, 65536);
    if (started != 1) {
        state.SkipWithError("the stream did not start");
        return;
    }
    std::uint64_t blocks = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        while (!GetNextStreamBuffer(block.data())) {
        }
        benchmark::DoNotOptimize(block.data());
        ++blocks;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    StopStream();
    StreamBufferOverflow();
    veltra::reloadPodLink(std::make_shared<veltra::sim::SimBus>());

    const double bytesPerSample = sixteen ? 2 : 1;
    const double topBlocksPerSecond = kTopRateHz * bytesPerSample / kBlockBytes;
    const double blocksPerSecond = static_cast<double>(blocks) / seconds;
    state.counters["blocks_per_s"] = blocksPerSecond;
    state.counters["x_top_rate"] = blocksPerSecond / topBlocksPerSecond;
}

void BM_Stream8(benchmark::State& state) {
    streamPath(state, false);
}
void BM_Stream16(benchmark::State& state) {
    streamPath(state, true);
}

BENCHMARK(BM_Stream8)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Stream16)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
