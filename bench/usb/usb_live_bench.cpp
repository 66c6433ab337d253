// USBDecodeLive at the pod's rates: 24 MHz for full speed, 8 MHz for low
// speed. The counter "x_realtime" is the decoder's speed as a multiple of
// real time on one core. Each iteration is one worker-thread step: the block
// into the window's second half, USBDecodeLive, the move of the second half
// into the first; the text goes into the skeleton's ring.
//
// Targets at 24 MHz full speed: at least 20 on busy traffic, clean or on
// real lines (clock offset, skew, jitter; the two real recordings repeated),
// and at least 10 on every hostile line state (sim/usb_line_states.h), which
// carries no full-speed traffic.
#include <string>
#include <vector>

#include "../common/live_bench.h"
#include "../common/usb_recording.h"
#include "VeltraUSB.h"
#include "sim/usb.h"
#include "sim/usb_line_states.h"
#include "usb_extractor.h"

namespace {

using veltra::bench::DrainText;
using veltra::bench::RunLiveBlocks;
using veltra::sim::UsbHostileLines;
using veltra::sim::UsbRealLines;
using veltra::sim::UsbSpeed;
using veltra::sim::UsbTraffic;

constexpr std::size_t kBlock = 65'536;
constexpr std::size_t kSamples = 64 * kBlock;

// Whole blocks of endless traffic: busy keeps the bus full of transactions
// between the frame markers, idle leaves only the frame markers and a rare
// transaction.
std::vector<std::uint8_t> traffic(UsbSpeed speed, double rate, bool busy, double* occupancy) {
    UsbTraffic t(speed, rate, 42);
    t.load = busy ? 1.0 : 0.002;
    t.runUntil(static_cast<double>(kSamples + 1) / rate);
    std::vector<std::uint8_t> bytes = t.wave().podBytes();
    bytes.resize(kSamples);
    *occupancy = t.busySeconds() / t.wave().now();
    return bytes;
}

void decodeSamples(benchmark::State& state, const std::vector<std::uint8_t>& samples, bool full,
                   std::uint8_t showSof) {
    const double rate = full ? 24e6 : 8e6;
    DrainText();
    USBDecodeLiveReset(full ? 1 : 0, showSof, 0, 1, 0, 0, 1, 1, 999, 999);
    veltra::usb::PrepareWindow();
    RunLiveBlocks(state, samples, veltra::usb::SampleWindow() + kBlock, kBlock, rate,
                  veltra::usb::DecodeBlock);
}

void decode(benchmark::State& state, UsbSpeed speed, bool busy, std::uint8_t showSof) {
    const bool full = speed == UsbSpeed::Full;
    double occupancy = 0;
    const auto samples = traffic(speed, full ? 24e6 : 8e6, busy, &occupancy);
    decodeSamples(state, samples, full, showSof);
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

// Busy full-speed traffic on real lines: arguments are the clock offset in
// ppm, the share of J/K changes that cross through a one-sample SE0 or SE1
// in percent, and the peak jitter in ns.
void BM_FullSpeedRealLines(benchmark::State& s) {
    UsbRealLines lines;
    lines.offsetPpm = static_cast<double>(s.range(0));
    lines.skewSeconds = static_cast<double>(s.range(1)) / 100.0 / 24e6;
    lines.jitterSeconds = static_cast<double>(s.range(2)) * 1e-9;
    decodeSamples(s, veltra::sim::usbRealLineTraffic(lines, kSamples, 42), true, 1);
}

void BM_FullSpeedRecording(benchmark::State& s, const char* name) {
    decodeSamples(s, veltra::bench::RepeatedUsbRecording(name, kSamples), true, 1);
}

void BM_FullSpeedHostile(benchmark::State& s, UsbHostileLines kind) {
    decodeSamples(s, veltra::sim::usbHostileLines(kind, kSamples, 42), true, 1);
}

BENCHMARK(BM_FullSpeedBusy);
BENCHMARK(BM_FullSpeedIdle);
BENCHMARK(BM_FullSpeedRealLines)
    ->ArgNames({"ppm", "skew_pct", "jitter_ns"})
    ->Args({540, 15, 15})
    ->Args({-2500, 5, 5})
    ->Args({-2500, 50, 15})
    ->Args({2500, 85, 15})
    ->Args({2500, 30, 10});
BENCHMARK_CAPTURE(BM_FullSpeedRecording, cp2102, "cp2102-setup-fs");
BENCHMARK_CAPTURE(BM_FullSpeedRecording, failed_setup, "failed-setup-fs");
BENCHMARK_CAPTURE(BM_FullSpeedHostile, random_states, UsbHostileLines::RandomStates);
BENCHMARK_CAPTURE(BM_FullSpeedHostile, sync_random_bits, UsbHostileLines::SyncAndRandomBits);
BENCHMARK_CAPTURE(BM_FullSpeedHostile, third_rate_disturbed, UsbHostileLines::ThirdRateDisturbed);
BENCHMARK_CAPTURE(BM_FullSpeedHostile, triple_rate, UsbHostileLines::TripleRate);
BENCHMARK_CAPTURE(BM_FullSpeedHostile, every_other_disturbed, UsbHostileLines::EveryOtherDisturbed);
BENCHMARK_CAPTURE(BM_FullSpeedHostile, low_speed_traffic, UsbHostileLines::LowSpeedTraffic);
BENCHMARK_CAPTURE(BM_FullSpeedHostile, glitches, UsbHostileLines::Glitches);
BENCHMARK_CAPTURE(BM_FullSpeedHostile, glitches_and_j, UsbHostileLines::GlitchesAndJ);
BENCHMARK(BM_LowSpeedBusy);
BENCHMARK(BM_LowSpeedIdle);

}  // namespace
