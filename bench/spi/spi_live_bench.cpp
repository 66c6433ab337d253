// SPIDecodeLive on synthesised transfers at the front end's 24 MHz. The
// counter "x_realtime" is the decoder's speed as a multiple of the pod's
// sample rate on one core; the live decoder must reach at least 20.
#include <random>
#include <vector>

#include "../common/live_bench.h"
#include "VeltraSPI.h"
#include "sim/spi.h"
#include "spi_live.h"

namespace {

using veltra::bench::DrainText;
using veltra::bench::RunLiveBlocks;
using veltra::bench::SampleBlocks;

constexpr double kRate = 24e6;
constexpr std::size_t kBlock = veltra::spi::kSamplesPerBlock;

// Whole blocks of mode-0 traffic: back-to-back transfers (busy) or a transfer
// now and then in a quiet bus (idle).
std::vector<std::uint8_t> traffic(double clockHz, bool busy, bool misoOtherEdge) {
    std::mt19937 rng(42);
    veltra::sim::Waveform wave(kRate);
    veltra::sim::SpiFormat f;
    f.misoOtherEdge = misoOtherEdge;
    veltra::sim::SpiBus bus(wave, clockHz, f);
    return SampleBlocks(wave, 64 * kBlock, [&] {
        bus.transfer(veltra::sim::randomSpiWords(rng, 1 + rng() % 16, 8));
        bus.idle(busy ? bus.period() : 0.002);
        bus.clearEvents();
    });
}

// toFile: the front end always has an output file open as well, which gets
// every line; /dev/null keeps the disk out of the measurement.
void decode(benchmark::State& state, double clockHz, bool busy, bool misoOtherEdge,
            bool toFile = false) {
    const auto samples = traffic(clockHz, busy, misoOtherEdge);
    veltra::spi::StoreSettings(247, 1, 2, 0x40, 0x08, 0x10, 0x20, 1, misoOtherEdge ? 0 : 1, 0, 3);
    veltra::spi::BeginRun();
    if (toFile && OpenVeltraFile("/dev/null") != 1) state.SkipWithError("no /dev/null");
    RunLiveBlocks(state, samples, veltra::spi::StreamBlock(), kBlock, kRate,
                  veltra::spi::SPIDecodeLive, DrainText());
    if (toFile) CloseVeltraFile();
}

void BM_Busy1MHz(benchmark::State& s) {
    decode(s, 1e6, true, false);
}
void BM_Busy6MHz(benchmark::State& s) {
    decode(s, 6e6, true, false);
}
void BM_Busy6MHzSeparateEdges(benchmark::State& s) {
    decode(s, 6e6, true, true);
}
void BM_Idle1MHz(benchmark::State& s) {
    decode(s, 1e6, false, false);
}
void BM_Busy6MHzToFile(benchmark::State& s) {
    decode(s, 6e6, true, false, true);
}
void BM_Busy6MHzSeparateEdgesToFile(benchmark::State& s) {
    decode(s, 6e6, true, true, true);
}

BENCHMARK(BM_Busy1MHz);
BENCHMARK(BM_Busy6MHz);
BENCHMARK(BM_Busy6MHzSeparateEdges);
BENCHMARK(BM_Idle1MHz);
BENCHMARK(BM_Busy6MHzToFile);
BENCHMARK(BM_Busy6MHzSeparateEdgesToFile);

}  // namespace
