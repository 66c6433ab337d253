// I2SDecodeLive on synthesised frames at the front end's 24 MHz. The counter
// "x_realtime" is the decoder's speed as a multiple of the pod's sample rate
// on one core; the live decoder must reach at least 20.
#include <random>
#include <vector>

#include "../common/live_bench.h"
#include "VeltraI2S.h"
#include "i2s_live.h"
#include "sim/i2s.h"

namespace {

using veltra::bench::DrainText;
using veltra::bench::RunLiveBlocks;
using veltra::bench::SampleBlocks;

constexpr double kRate = 24e6;
constexpr std::size_t kBlock = veltra::i2s::kSamplesPerBlock;

// Whole blocks of back-to-back frames.
std::vector<std::uint8_t> traffic(const veltra::sim::I2sFormat& f, double bclkHz) {
    std::mt19937 rng(42);
    veltra::sim::Waveform wave(kRate);
    veltra::sim::I2sBus bus(wave, bclkHz, f);
    return SampleBlocks(wave, 64 * kBlock, [&] {
        for (const auto& fr : veltra::sim::randomI2sFrames(rng, 64, f.bits))
            bus.frame(fr.left, fr.right);
        bus.clearCompleteFrames();
    });
}

void decode(benchmark::State& state, const veltra::sim::I2sFormat& f, double bclkHz) {
    const auto samples = traffic(f, bclkHz);
    veltra::i2s::StoreSettings(247, 0x40, 0x08, 0x10, static_cast<std::uint8_t>(f.bits / 8),
                               f.leftJustified ? 0 : 1, f.msbFirst ? 1 : 0);
    veltra::i2s::BeginRun();
    RunLiveBlocks(state, samples, veltra::i2s::StreamBlock(), kBlock, kRate,
                  veltra::i2s::I2SDecodeLive, DrainText());
}

// 48 kHz stereo in 32-bit slots (BCLK 3.072 MHz, 7.8 samples a bit): the
// stimulus; then the fastest clock that 24 MHz sampling still resolves.
void BM_I2s16In32At3MHz(benchmark::State& s) {
    decode(s, {false, 16, 32, true}, 3.072e6);
}
void BM_LeftJustified24In32At3MHz(benchmark::State& s) {
    decode(s, {true, 24, 32, false}, 3.072e6);
}
void BM_I2s32In32At6MHz(benchmark::State& s) {
    decode(s, {false, 32, 32, true}, 6.144e6);
}
void BM_I2s8In8At1MHz(benchmark::State& s) {
    decode(s, {false, 8, 8, true}, 0.768e6);
}

BENCHMARK(BM_I2s16In32At3MHz);
BENCHMARK(BM_LeftJustified24In32At3MHz);
BENCHMARK(BM_I2s32In32At6MHz);
BENCHMARK(BM_I2s8In8At1MHz);

}  // namespace
