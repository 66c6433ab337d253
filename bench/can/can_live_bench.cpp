// CANDecodeLive on synthesised traffic at the pod's 8 MHz. The counter
// "x_realtime" is the decoder's speed as a multiple of real time on one core;
// the live decoder must reach at least 20. Each iteration is one
// worker-thread step: the block into the window's second half, CANDecodeLive,
// the move of the second half into the first; the text goes into the
// skeleton's ring.
#include <random>
#include <vector>

#include "../common/live_bench.h"
#include "VeltraCAN.h"
#include "can_extractor.h"
#include "sim/can.h"

namespace {

using namespace veltra::sim;
using veltra::bench::DrainText;
using veltra::bench::RunLiveBlocks;

constexpr std::size_t kBlock = 65'536;
constexpr double kRate = 8e6;

// Whole blocks of random frames with short gaps (a busy bus) or long ones.
std::vector<std::uint8_t> traffic(double bitRate, unsigned gapBits, std::size_t* frames) {
    Waveform wave(kRate, 0xFF);
    CanBus bus(wave, bitRate);
    std::mt19937 rng(42);
    const std::size_t want = 32 * kBlock;
    while (wave.now() * kRate < want + 1) {
        bus.frame(randomCanFrames(rng, 1)[0]);
        bus.idle(3 + rng() % gapBits);
    }
    std::vector<std::uint8_t> bytes = wave.podBytes();
    bytes.resize(want);
    *frames = bus.sent().size();
    return bytes;
}

void decode(benchmark::State& state, double bitRate, unsigned gapBits) {
    std::size_t frames = 0;
    const auto samples = traffic(bitRate, gapBits, &frames);
    DrainText();
    CANDecodeLiveReset(static_cast<std::uint32_t>(bitRate), 1, 0, 0, 0, 1, 0, 1, 0xFFFFFFFF, 0);
    RunLiveBlocks(state, samples, veltra::can::Decoder().window().secondHalf(), kBlock, kRate,
                  veltra::can::DecodeBlock);
    state.counters["frames_per_block"] =
        static_cast<double>(frames) * kBlock / static_cast<double>(samples.size());
}

void BM_Busy1M(benchmark::State& s) {
    decode(s, 1'000'000, 2);
}
void BM_Busy250k(benchmark::State& s) {
    decode(s, 250'000, 2);
}
void BM_Quiet250k(benchmark::State& s) {
    decode(s, 250'000, 400);
}

BENCHMARK(BM_Busy1M);
BENCHMARK(BM_Busy250k);
BENCHMARK(BM_Quiet250k);

}  // namespace
