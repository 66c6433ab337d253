// Blocks per second streamed from 0x86 with 32 transfers in flight: on the
// simulated bus, and through the libusb backend and libusb under umockdev
// (the same pod model behind emulated usbdevfs ioctls). The libusb figure is
// the backend's and libusb's own cost per transfer plus the emulation's, not
// a real-bus figure; "x_sim_bus" is its rate as a share of the simulated
// bus's, which runs first.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "sim/pod/sim_bus.h"
#include "umockdev_pod_bus.h"

namespace {

namespace usb = veltra::usb;
using veltra::test::UmockdevPodBus;

constexpr std::uint32_t kBlockBytes = 16384;
constexpr std::size_t kInFlight = 32;

double simBlocksPerSecond = 0;

struct Slot {
    usb::Overlapped ov;
    usb::TransferContext* ctx = nullptr;
    std::vector<std::uint8_t> buf = std::vector<std::uint8_t>(kBlockBytes);
};

// One iteration: one block collected and its transfer queued again.
double stream(benchmark::State& state, veltra::sim::SimPod& pod, usb::Bus& bus) {
    auto dev = bus.makeDevice(true);
    if (!dev->isOpen() || !dev->selectAltSetting(1)) {
        state.SkipWithError("no pod");
        return 0;
    }
    auto* ep = dev->endpoint(0x86);
    const std::vector<std::uint8_t> block(kBlockBytes, 0xA5);
    std::vector<Slot> slots(kInFlight);
    for (auto& s : slots) {
        pod.pushSampleReply(block);
        s.ctx = ep->beginTransfer(s.buf.data(), kBlockBytes, s.ov);
    }
    std::size_t next = 0;
    for (auto _ : state) {
        Slot& s = slots[next];
        next = (next + 1) % kInFlight;
        std::uint32_t len = 0;
        ep->waitForTransfer(s.ov, usb::kInfinite);
        if (!ep->finishTransfer(s.buf.data(), len, s.ov, s.ctx) || len != kBlockBytes) {
            state.SkipWithError("transfer failed");
            s.ctx = nullptr;
            break;
        }
        pod.pushSampleReply(block);
        s.ctx = ep->beginTransfer(s.buf.data(), kBlockBytes, s.ov);
    }
    ep->abort();
    for (auto& s : slots) {
        std::uint32_t len = 0;
        if (s.ctx) ep->finishTransfer(s.buf.data(), len, s.ov, s.ctx);
    }
    state.counters["blocks_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBlockBytes);
    return static_cast<double>(state.iterations());
}

veltra::sim::PodConfig podConfig() {
    veltra::sim::PodConfig c;
    c.vendorId = 0x1209;
    c.productId = 0x7E10;
    c.releaseNumber = 0x0100;
    c.speed = 0;
    return c;
}

void BM_SimulatedBus(benchmark::State& state) {
    auto bus = std::make_shared<veltra::sim::SimBus>();
    auto pod = bus->plug(podConfig());
    const auto start = std::chrono::steady_clock::now();
    const double blocks = stream(state, *pod, *bus);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    simBlocksPerSecond = blocks / took.count();
}

void BM_LibusbUnderUmockdev(benchmark::State& state) {
    if (!UmockdevPodBus::available()) {
        state.SkipWithError("run under umockdev-wrapper");
        return;
    }
    UmockdevPodBus mock;
    auto pod = mock.plug(podConfig());
    const auto start = std::chrono::steady_clock::now();
    const double blocks = stream(state, *pod, *mock.bus());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (simBlocksPerSecond > 0)
        state.counters["x_sim_bus"] = blocks / took.count() / simBlocksPerSecond;
}

BENCHMARK(BM_SimulatedBus)->UseRealTime();
BENCHMARK(BM_LibusbUnderUmockdev)->UseRealTime();

}  // namespace
