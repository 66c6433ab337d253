// OneWireDecodeLive on synthesised traffic at the front end's 4 MHz. The
// counter "x_realtime" is the decoder's speed as a multiple of the pod's
// sample rate on one core; the live decoder must reach at least 20.
#include <random>
#include <vector>

#include "../common/live_bench.h"
#include "Veltra1Wire.h"
#include "onewire_live.h"
#include "sim/onewire.h"

namespace {

using veltra::bench::DrainText;
using veltra::bench::RunLiveBlocks;
using veltra::bench::SampleBlocks;

constexpr double kRate = 4e6;
constexpr std::size_t kBlock = veltra::onewire::kSamplesPerBlock;

// Whole blocks of transactions, timings drawn from the standard's ranges:
// back to back (busy) or with 5 ms of idle bus between them.
std::vector<std::uint8_t> traffic(bool busy) {
    std::mt19937 rng(42);
    veltra::sim::Waveform wave(kRate);
    veltra::sim::OneWireBus bus(wave);
    return SampleBlocks(wave, 32 * kBlock, [&] {
        bus.setTiming(veltra::sim::OneWireTiming::random(rng));
        bus.send(veltra::sim::randomOneWireTraffic(rng, 1));
        if (!busy) bus.idle(5e-3);
        bus.clearEvents();
    });
}

void decode(benchmark::State& state, bool busy) {
    const auto samples = traffic(busy);
    veltra::onewire::Reset(veltra::onewire::SettingsFor(47, 0x10, 1));
    RunLiveBlocks(state, samples, veltra::onewire::StreamBlock(), kBlock, kRate,
                  veltra::onewire::OneWireDecodeLive, DrainText());
}

void BM_Busy(benchmark::State& s) {
    decode(s, true);
}
void BM_Idle(benchmark::State& s) {
    decode(s, false);
}

BENCHMARK(BM_Busy);
BENCHMARK(BM_Idle);

}  // namespace
