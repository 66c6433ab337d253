// I2CDecodeLive on synthesised traffic at the plug-in's 16 MHz. The counter
// "x_realtime" is the decoder's speed as a multiple of the pod's sample rate
// on one core; the live decoder must reach at least 20.
#include "VeltraI2C.h"
#include "i2c_live.h"
#include "sim/i2c.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr double kRate = 16e6;
constexpr std::size_t kBlock = veltra::i2c::kSamplesPerBlock;

// Whole blocks of traffic: back-to-back random transfers (busy) or a few
// transfers in a long idle stretch (idle).
std::vector<std::uint8_t> traffic(double clockHz, bool busy) {
    std::mt19937 rng(42);
    veltra::sim::Waveform wave(kRate);
    veltra::sim::I2cBus bus(wave, clockHz);
    const std::size_t want = 64 * kBlock;
    while (wave.words().size() < want) {
        bus.send(veltra::sim::randomI2cTraffic(rng, busy ? 20 : 1));
        if (!busy) bus.idle(0.01);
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

void decode(benchmark::State& state, double clockHz, bool busy, std::uint8_t raw) {
    const auto samples = traffic(clockHz, busy);
    I2CDecodeLiveReset(16'000'000, 1, 0, 1, raw, 1, 0, 1, 0x10, 0x08);
    std::uint8_t* block = veltra::i2c::StreamBlock();
    std::size_t at = 0;
    std::uint64_t text = 0;
    for (auto _ : state) {
        // The worker copies each block in as well, so the copy is timed too.
        std::memcpy(block, samples.data() + at, kBlock);
        I2CDecodeLive();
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

void BM_Busy100k(benchmark::State& s) { decode(s, 100e3, true, 0); }
void BM_Busy400k(benchmark::State& s) { decode(s, 400e3, true, 0); }
void BM_Busy400kRaw(benchmark::State& s) { decode(s, 400e3, true, 1); }
void BM_Idle400k(benchmark::State& s) { decode(s, 400e3, false, 0); }

BENCHMARK(BM_Busy100k);
BENCHMARK(BM_Busy400k);
BENCHMARK(BM_Busy400kRaw);
BENCHMARK(BM_Idle400k);

}  // namespace
