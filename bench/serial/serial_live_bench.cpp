// SerialDecodeLive on synthesised frames at the front end's 24 MHz. The
// counter "x_realtime" is the decoder's speed as a multiple of the pod's
// sample rate on one core; the live decoder must reach at least 20.
#include <random>
#include <vector>

#include "../common/live_bench.h"
#include "VeltraSerial.h"
#include "serial_live.h"
#include "sim/sync_serial.h"

namespace {

using veltra::bench::DrainText;
using veltra::bench::RunLiveBlocks;
using veltra::bench::SampleBlocks;

constexpr double kRate = 24e6;
constexpr std::size_t kBlock = veltra::serial::kSamplesPerBlock;

// Whole blocks of back-to-back SELECT frames (busy) or a frame now and then
// (idle).
std::vector<std::uint8_t> traffic(double clockHz, unsigned bits, bool busy) {
    std::mt19937 rng(42);
    veltra::sim::Waveform wave(kRate);
    veltra::sim::SyncSerialFormat f;
    f.bits = bits;
    veltra::sim::SyncSerialBus bus(wave, clockHz, f);
    return SampleBlocks(wave, 64 * kBlock, [&] {
        bus.frame(veltra::sim::randomSyncSerialWords(rng, 1 + rng() % 16, bits));
        bus.idle(busy ? bus.period() : 0.002);
        bus.clearEvents();
    });
}

// toFile: the front end always has an output file open as well, which gets
// every line; /dev/null keeps the disk out of the measurement.
void decode(benchmark::State& state, double clockHz, unsigned bits, bool busy,
            bool toFile = false) {
    const auto samples = traffic(clockHz, bits, busy);
    veltra::serial::StoreSettings(247, 1, 1, 0, 1, 2, static_cast<std::uint8_t>(bits));
    veltra::serial::BeginRun();
    if (toFile && OpenVeltraFile("/dev/null") != 1) state.SkipWithError("no /dev/null");
    RunLiveBlocks(state, samples, veltra::serial::StreamBlock(), kBlock, kRate,
                  veltra::serial::SerialDecodeLive, DrainText());
    if (toFile) CloseVeltraFile();
}

void BM_Busy8Bit1MHz(benchmark::State& s) {
    decode(s, 1e6, 8, true);
}
void BM_Busy8Bit6MHz(benchmark::State& s) {
    decode(s, 6e6, 8, true);
}
void BM_Busy32Bit6MHz(benchmark::State& s) {
    decode(s, 6e6, 32, true);
}
void BM_Idle16Bit1MHz(benchmark::State& s) {
    decode(s, 1e6, 16, false);
}
void BM_Busy8Bit6MHzToFile(benchmark::State& s) {
    decode(s, 6e6, 8, true, true);
}

BENCHMARK(BM_Busy8Bit1MHz);
BENCHMARK(BM_Busy8Bit6MHz);
BENCHMARK(BM_Busy32Bit6MHz);
BENCHMARK(BM_Idle16Bit1MHz);
BENCHMARK(BM_Busy8Bit6MHzToFile);

}  // namespace
