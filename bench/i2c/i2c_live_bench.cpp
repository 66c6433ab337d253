// I2CDecodeLive on synthesised traffic at the plug-in's 16 MHz. The counter
// "x_realtime" is the decoder's speed as a multiple of the pod's sample rate
// on one core; the live decoder must reach at least 20.
#include <random>
#include <vector>

#include "../common/live_bench.h"
#include "VeltraI2C.h"
#include "i2c_live.h"
#include "sim/i2c.h"

namespace {

using veltra::bench::RunLiveBlocks;
using veltra::bench::SampleBlocks;

constexpr double kRate = 16e6;
constexpr std::size_t kBlock = veltra::i2c::kSamplesPerBlock;

// Whole blocks of traffic: back-to-back random transfers (busy) or a few
// transfers in a long idle stretch (idle).
std::vector<std::uint8_t> traffic(double clockHz, bool busy) {
    std::mt19937 rng(42);
    veltra::sim::Waveform wave(kRate);
    veltra::sim::I2cBus bus(wave, clockHz);
    return SampleBlocks(wave, 64 * kBlock, [&] {
        bus.send(veltra::sim::randomI2cTraffic(rng, busy ? 20 : 1));
        if (!busy) bus.idle(0.01);
    });
}

void decode(benchmark::State& state, double clockHz, bool busy, std::uint8_t raw) {
    const auto samples = traffic(clockHz, busy);
    I2CDecodeLiveReset(16'000'000, 1, 0, 1, raw, 1, 0, 1, 0x10, 0x08);
    RunLiveBlocks(state, samples, veltra::i2c::StreamBlock(), kBlock, kRate, I2CDecodeLive);
}

void BM_Busy100k(benchmark::State& s) {
    decode(s, 100e3, true, 0);
}
void BM_Busy400k(benchmark::State& s) {
    decode(s, 400e3, true, 0);
}
void BM_Busy400kRaw(benchmark::State& s) {
    decode(s, 400e3, true, 1);
}
void BM_Idle400k(benchmark::State& s) {
    decode(s, 400e3, false, 0);
}

BENCHMARK(BM_Busy100k);
BENCHMARK(BM_Busy400k);
BENCHMARK(BM_Busy400kRaw);
BENCHMARK(BM_Idle400k);

}  // namespace
