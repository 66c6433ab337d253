// USBDecodeLive on synthesised traffic at the pod's rates: 24 MHz for full
// speed, 8 MHz for low speed. The counter "x_realtime" is the decoder's speed
// as a multiple of real time on one core; the live decoder must reach at
// least 20 at 24 MHz full speed. Each iteration is one worker-thread step:
// the block into the window's second half, USBDecodeLive, the move of the
// second half into the first; the text goes into the skeleton's ring.
#include <vector>

#include "../common/live_bench.h"
#include "VeltraUSB.h"
#include "sim/usb.h"
#include "usb_extractor.h"

namespace {

using veltra::bench::DrainText;
using veltra::bench::RunLiveBlocks;
using veltra::sim::UsbSpeed;
using veltra::sim::UsbTraffic;

constexpr std::size_t kBlock = 65'536;

// Whole blocks of endless traffic: busy keeps the bus full of transactions
// between the frame markers, idle leaves only the frame markers and a rare
// transaction.
std::vector<std::uint8_t> traffic(UsbSpeed speed, double rate, bool busy, double* occupancy) {
    UsbTraffic t(speed, rate, 42);
    t.load = busy ? 1.0 : 0.002;
    const std::size_t want = 64 * kBlock;
    t.runUntil(static_cast<double>(want + 1) / rate);
    std::vector<std::uint8_t> bytes = t.wave().podBytes();
    bytes.resize(want);
    *occupancy = t.busySeconds() / t.wave().now();
    return bytes;
}

void decode(benchmark::State& state, UsbSpeed speed, bool busy, std::uint8_t showSof) {
    const bool full = speed == UsbSpeed::Full;
    const double rate = full ? 24e6 : 8e6;
    double occupancy = 0;
    const auto samples = traffic(speed, rate, busy, &occupancy);
    DrainText();
    USBDecodeLiveReset(full ? 1 : 0, showSof, 0, 1, 0, 0, 1, 1, 999, 999);
    veltra::usb::PrepareWindow();
    RunLiveBlocks(state, samples, veltra::usb::SampleWindow() + kBlock, kBlock, rate,
                  veltra::usb::DecodeBlock);
    // Share of bus time taken by transactions: the traffic was there.
    state.counters["bus_busy"] = occupancy;
}

void BM_FullSpeedBusy(benchmark::State& s) {
    decode(s, UsbSpeed::Full, true, 1);
}
void BM_FullSpeedIdle(benchmark::State& s) {
    decode(s, UsbSpeed::Full, false, 1);
}
void BM_LowSpeedBusy(benchmark::State& s) {
    decode(s, UsbSpeed::Low, true, 1);
}
void BM_LowSpeedIdle(benchmark::State& s) {
    decode(s, UsbSpeed::Low, false, 1);
}

BENCHMARK(BM_FullSpeedBusy);
BENCHMARK(BM_FullSpeedIdle);
BENCHMARK(BM_LowSpeedBusy);
BENCHMARK(BM_LowSpeedIdle);

}  // namespace
