// I2SDecodeLive on synthesised frames at the front end's 24 MHz. The counter
// "x_realtime" is the decoder's speed as a multiple of the pod's sample rate
// on one core; the live decoder must reach at least 20.
#include "VeltraI2S.h"
#include "i2s_live.h"
#include "sim/i2s.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr double kRate = 24e6;
constexpr std::size_t kBlock = veltra::i2s::kSamplesPerBlock;

// Whole blocks of back-to-back frames.
std::vector<std::uint8_t> traffic(const veltra::sim::I2sFormat& f, double bclkHz) {
    std::mt19937 rng(42);
    veltra::sim::Waveform wave(kRate);
    veltra::sim::I2sBus bus(wave, bclkHz, f);
    const std::size_t want = 64 * kBlock;
    while (wave.words().size() < want) {
        for (const auto& fr : veltra::sim::randomI2sFrames(rng, 64, f.bits)) bus.frame(fr.left, fr.right);
        bus.clearCompleteFrames();
    }
    auto bytes = wave.podBytes();
    bytes.resize(want);
    return bytes;
}

std::uint64_t drain() {
    static std::vector<std::uint8_t> sink(32 << 20);
    const std::uint32_t n = ExtractionBufferCount();
    if (n) GetNextData(sink.data(), n);
    return n;
}

void decode(benchmark::State& state, const veltra::sim::I2sFormat& f, double bclkHz) {
    const auto samples = traffic(f, bclkHz);
    veltra::i2s::StoreSettings(247, 0x40, 0x08, 0x10, static_cast<std::uint8_t>(f.bits / 8), f.leftJustified ? 0 : 1,
                               f.msbFirst ? 1 : 0);
    veltra::i2s::BeginRun();
    std::uint8_t* block = veltra::i2s::StreamBlock();
    std::size_t at = 0;
    std::uint64_t text = drain();
    for (auto _ : state) {
        // The worker copies each block in as well, so the copy is timed too.
        std::memcpy(block, samples.data() + at, kBlock);
        veltra::i2s::I2SDecodeLive();
        at = (at + kBlock) % samples.size();
        if (at == 0) {
            state.PauseTiming();
            text += drain();
            state.ResumeTiming();
        }
    }
    text += drain();
    const double samplesDone = static_cast<double>(state.iterations()) * kBlock;
    state.SetItemsProcessed(static_cast<std::int64_t>(samplesDone));
    // Seconds of pod samples per second of decoding.
    state.counters["x_realtime"] = benchmark::Counter(samplesDone / kRate, benchmark::Counter::kIsRate);
    // Text per block, to show that the traffic was decoded.
    state.counters["text_per_block"] = static_cast<double>(text) / static_cast<double>(state.iterations());
}

// 48 kHz stereo in 32-bit slots (BCLK 3.072 MHz, 7.8 samples a bit): the
// stimulus; then the fastest clock that 24 MHz sampling still resolves.
void BM_I2s16In32At3MHz(benchmark::State& s) { decode(s, {false, 16, 32, true}, 3.072e6); }
void BM_LeftJustified24In32At3MHz(benchmark::State& s) { decode(s, {true, 24, 32, false}, 3.072e6); }
void BM_I2s32In32At6MHz(benchmark::State& s) { decode(s, {false, 32, 32, true}, 6.144e6); }
void BM_I2s8In8At1MHz(benchmark::State& s) { decode(s, {false, 8, 8, true}, 0.768e6); }

BENCHMARK(BM_I2s16In32At3MHz);
BENCHMARK(BM_LeftJustified24In32At3MHz);
BENCHMARK(BM_I2s32In32At6MHz);
BENCHMARK(BM_I2s8In8At1MHz);

}  // namespace
