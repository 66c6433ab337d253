// Display scaling over a 16-million-sample buffer on a 1,000-column screen:
// the whole capture in view, as a host redraws it after every capture, and a
// close-up of the middle. Reported as columns per second and samples per
// second.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "capture/capture_state.h"
#include "veltra.h"

namespace {

// 16 Mi = 16,777,216 samples, 64 MiB of words.
constexpr std::uint32_t kSamples = 16u << 20;
constexpr std::uint32_t kCols = 1000;

// Random digital levels that hold for a while, analog codes that wander.
const std::vector<std::uint32_t>& sampleBuffer() {
    // The buffer is built once on first use and shared by every row, so generation is never timed.
    static const std::vector<std::uint32_t> buffer = [] {
        std::vector<std::uint32_t> b(kSamples);
        std::mt19937 rng(7);
        std::uint32_t digital = 0, a1 = 128, a2 = 128;
        for (std::uint32_t& w : b) {
            // Each sample has a 1-in-64 chance of flipping one of the 16 digital bits, so on
            // average about 64 samples pass between changes.
            if (rng() % 64 == 0) digital ^= 1u << (rng() % 16);
            // Each step is −1, 0 or +1 with unsigned wrap-around, masked to 0-255. For example, 0
            // stepping down becomes 255.
            a1 = (a1 + rng() % 3 - 1) & 0xFF;
            // Steps of −2 to +2 make this code wander faster than a1.
            a2 = (a2 + rng() % 5 - 2) & 0xFF;
            // a2 takes bits 24-31, a1 bits 16-23, and the digital levels bits 0-15.
            w = a2 << 24 | a1 << 16 | digital;
        }
        return b;
    }();
    return buffer;
}

// Holds one output column array per digital channel plus min and max arrays, all kCols long.
struct Screen {
    std::array<std::vector<std::uint8_t>, 16> digital;
    // max = min copies min, which is initialized first because it is declared first.
    std::vector<std::uint32_t> min = std::vector<std::uint32_t>(kCols), max = min;
    Screen() {
        for (auto& d : digital) d.resize(kCols);
    }
    std::uint8_t* d(int k) { return digital[k].data(); }
};

// Words of data for the form: SG buffers hold two samples a word.
void prepare(bool sg) {
    // gCapture holds a non-const pointer, hence the const_cast on the shared buffer.
    veltra::gCapture.sampleBuffer = const_cast<std::uint32_t*>(sampleBuffer().data());
    // In SG form the 16,777,216 samples fill 8,388,608 words.
    veltra::gCapture.bigBufferLength = sg ? kSamples / 2 : kSamples;
    veltra::gCapture.captureLength = veltra::gCapture.bigBufferLength;
    // The trigger sits a quarter of the way in, at sample 4,194,304. 128 is where both analog
    // walks start.
    veltra::gCapture.triggerIndex = kSamples / 4;
    veltra::gCapture.analogTriggerLevel = 128;
}

// kIsIterationInvariantRate multiplies by the iteration count and divides by elapsed time, turning
// per-redraw amounts into per-second figures.
void report(benchmark::State& state, double samplesPerRedraw) {
    state.counters["columns/s"] =
        benchmark::Counter(kCols, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["samples/s"] =
        benchmark::Counter(samplesPerRedraw, benchmark::Counter::kIsIterationInvariantRate);
}

// range(0): samples a column (the whole buffer in view at 16,777).
void BM_ScaleDataToScreen(benchmark::State& state) {
    prepare(false);
    Screen s;
    const auto per = static_cast<std::uint32_t>(state.range(0));
    // Whole-view rows start at 0. Close-up rows start mid-buffer at 8,388,608 and cover 16 × 1,000
    // = 16,000 samples.
    const std::int32_t start = per > 100 ? 0 : kSamples / 2;
    for (auto _ : state) {
        ScaleDataToScreen(sampleBuffer().data(), s.d(0), s.d(1), s.d(2), s.d(3), s.d(4), s.d(5),
                          s.d(6), s.d(7), s.d(8), s.d(9), s.d(10), s.d(11), s.d(12), s.d(13),
                          s.d(14), s.d(15), start, kCols, per, 0);
        benchmark::DoNotOptimize(s.d(0));
    }
    report(state, static_cast<double>(per) * kCols);
}
// 16,777 × 1,000 = 16,777,000 samples, just inside the buffer.
BENCHMARK(BM_ScaleDataToScreen)->Arg(16777)->Arg(16);

void BM_ScaleDataToScreenSG(benchmark::State& state) {
    prepare(true);
    Screen s;
    const auto per = static_cast<std::uint32_t>(state.range(0));
    const std::int32_t start = per > 100 ? 0 : kSamples / 2;
    for (auto _ : state) {
        ScaleDataToScreenSG(sampleBuffer().data(), s.d(0), s.d(1), s.d(2), s.d(3), s.d(4), s.d(5),
                            s.d(6), s.d(7), s.d(8), s.d(9), s.d(10), s.d(11), s.d(12), s.d(13),
                            s.d(14), s.d(15), start, kCols, per, 0);
        benchmark::DoNotOptimize(s.d(0));
    }
    report(state, static_cast<double>(per) * kCols);
}
// The whole-view argument here is 16,776, one fewer than in the other rows.
BENCHMARK(BM_ScaleDataToScreenSG)->Arg(16776)->Arg(16);

// range(0): samples a column; the ratio is that times 1024.
void BM_ScaleDataToScreenNew(benchmark::State& state) {
    prepare(false);
    Screen s;
    const auto per = static_cast<std::uint32_t>(state.range(0));
    const std::int32_t start = per > 100 ? 0 : kSamples / 2;
    for (auto _ : state) {
        ScaleDataToScreenNew(sampleBuffer().data(), s.d(0), s.d(1), s.d(2), s.d(3), s.d(4), s.d(5),
                             s.d(6), s.d(7), s.d(8), s.d(9), s.d(10), s.d(11), s.d(12), s.d(13),
                             s.d(14), s.d(15), start, kCols, per * 1024);
        benchmark::DoNotOptimize(s.d(0));
    }
    report(state, static_cast<double>(per) * kCols);
}
BENCHMARK(BM_ScaleDataToScreenNew)->Arg(16777)->Arg(16);

void BM_ScaleDataToScreenNewSG(benchmark::State& state) {
    prepare(true);
    Screen s;
    const auto per = static_cast<std::uint32_t>(state.range(0));
    const std::int32_t start = per > 100 ? 0 : kSamples / 2;
    for (auto _ : state) {
        ScaleDataToScreenNewSG(sampleBuffer().data(), s.d(0), s.d(1), s.d(2), s.d(3), s.d(4),
                               s.d(5), s.d(6), s.d(7), s.d(8), s.d(9), s.d(10), s.d(11), s.d(12),
                               s.d(13), s.d(14), s.d(15), start, kCols, per * 1024);
        benchmark::DoNotOptimize(s.d(0));
    }
    report(state, static_cast<double>(per) * kCols);
}
BENCHMARK(BM_ScaleDataToScreenNewSG)->Arg(16777)->Arg(16);

void BM_ScaleScopeDataToScreenNew(benchmark::State& state) {
    prepare(false);
    Screen s;
    const auto per = static_cast<std::uint32_t>(state.range(0));
    const std::int32_t start = per > 100 ? 0 : kSamples / 2;
    for (auto _ : state) {
        ScaleScopeDataToScreenNew(sampleBuffer().data(), 1, s.min.data(), s.max.data(), start,
                                  kCols, per * 1024);
        benchmark::DoNotOptimize(s.min.data());
    }
    report(state, static_cast<double>(per) * kCols);
}
BENCHMARK(BM_ScaleScopeDataToScreenNew)->Arg(16777)->Arg(16);

// A trace pair, reference channel first, aligned on the trigger.
void BM_ScaleScopeDataToScreenVeryNew(benchmark::State& state) {
    prepare(false);
    Screen s;
    const auto per = static_cast<std::uint32_t>(state.range(0));
    // The start puts the trigger, at kSamples / 4, under column 500. For 16 samples a column the
    // start is 4,194,304 − 8,000 = 4,186,304.
    const std::int32_t start = per > 100 ? 0 : kSamples / 4 - 500 * per;
    // One shift is passed to both calls and kept across iterations.
    std::int32_t shift = 0;
    for (auto _ : state) {
        ScaleScopeDataToScreenVeryNew(sampleBuffer().data(), 1, 1, s.min.data(), s.max.data(),
                                      start, kCols, per * 3500, &shift, 1);
        ScaleScopeDataToScreenVeryNew(sampleBuffer().data(), 2, 1, s.min.data(), s.max.data(),
                                      start, kCols, per * 3500, &shift, 1);
        benchmark::DoNotOptimize(s.min.data());
    }
    // Two traces of kCols columns each.
    state.counters["columns/s"] =
        benchmark::Counter(2 * kCols, benchmark::Counter::kIsIterationInvariantRate);
    // 2.0 keeps the product in double.
    state.counters["samples/s"] =
        benchmark::Counter(2.0 * per * kCols, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ScaleScopeDataToScreenVeryNew)->Arg(16777)->Arg(16);

}  // namespace
