// OneWireDecodeLive on synthesised traffic at the front end's 4 MHz. The
// counter "x_realtime" is the decoder's speed as a multiple of the pod's
// sample rate on one core; the live decoder must reach at least 20.
#include "Veltra1Wire.h"
#include "onewire_live.h"
#include "sim/onewire.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr double kRate = 4e6;
constexpr std::size_t kBlock = veltra::onewire::kSamplesPerBlock;

// Whole blocks of transactions, timings drawn from the standard's ranges:
// back to back (busy) or with 5 ms of idle bus between them.
std::vector<std::uint8_t> traffic(bool busy) {
    std::mt19937 rng(42);
    veltra::sim::Waveform wave(kRate);
    veltra::sim::OneWireBus bus(wave);
    const std::size_t want = 32 * kBlock;
    while (wave.words().size() < want) {
        bus.setTiming(veltra::sim::OneWireTiming::random(rng));
        bus.send(veltra::sim::randomOneWireTraffic(rng, 1));
        if (!busy) bus.idle(5e-3);
        bus.clearEvents();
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

void decode(benchmark::State& state, bool busy) {
    const auto samples = traffic(busy);
    veltra::onewire::Reset(veltra::onewire::SettingsFor(47, 0x10, 1));
    std::uint8_t* block = veltra::onewire::StreamBlock();
    std::size_t at = 0;
    std::uint64_t text = drain();
    for (auto _ : state) {
        std::memcpy(block, samples.data() + at, kBlock);
        veltra::onewire::OneWireDecodeLive();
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
    state.counters["x_realtime"] = benchmark::Counter(samplesDone / kRate, benchmark::Counter::kIsRate);
    state.counters["text_per_block"] = static_cast<double>(text) / static_cast<double>(state.iterations());
}

void BM_Busy(benchmark::State& s) { decode(s, true); }
void BM_Idle(benchmark::State& s) { decode(s, false); }

BENCHMARK(BM_Busy);
BENCHMARK(BM_Idle);

}  // namespace
