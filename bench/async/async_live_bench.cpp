// The asynchronous-serial worker step on synthesised traffic at the stream
// rate that the plug-in picks for the baud rate (1 MHz for 115,200 baud).
// The counter "x_realtime" is the decoder's speed as a multiple of real time
// on one core; the live decoder must reach at least 20. Each iteration is one
// worker-thread step: the block into the window's second half,
// AsyncDecodeLive, the move of the second half into the first, and the drain
// of the queue into text in the skeleton's ring.
#include <random>
#include <vector>

#include "../common/live_bench.h"
#include "VeltraAsync.h"
#include "async_extractor.h"
#include "sim/uart.h"

namespace {

using namespace veltra::sim;
using veltra::bench::DrainText;
using veltra::bench::RunLiveBlocks;

constexpr std::size_t kBlock = 65'536;

// Whole blocks of back-to-back random characters on two lines (TX, RX) or
// on all eight.
std::vector<std::uint8_t> traffic(double baud, double rate, std::vector<std::uint32_t> wires,
                                  std::size_t* chars) {
    Waveform wave(rate, 0);
    UartFormat f;
    f.baud = baud;
    UartBus bus(wave, f, std::move(wires));
    std::mt19937 rng(42);
    const std::size_t want = 32 * kBlock;
    randomUartTraffic(bus, rng, static_cast<double>(want + 1) / rate);
    bus.finish();
    std::vector<std::uint8_t> bytes = wave.podBytes();
    bytes.resize(want, 0xFF);
    *chars = bus.sent().size();
    return bytes;
}

void decode(benchmark::State& state, double baud, std::uint8_t mask,
            std::vector<std::uint32_t> wires) {
    const auto rate = veltra::async::RateForBaud(static_cast<std::uint32_t>(baud));
    std::size_t chars = 0;
    const auto samples = traffic(baud, rate.sampleRate, std::move(wires), &chars);
    DrainText();
    auto& d = veltra::async::Decoder();
    const unsigned n = d.setChannels(mask, {static_cast<std::uint32_t>(baud), 8, 0, 2}, false);
    AsyncDecodeLiveReset(n, rate.sampleRate);
    RunLiveBlocks(state, samples, d.window().secondHalf(), kBlock, rate.sampleRate,
                  veltra::async::DecodeBlock);
    state.counters["chars_per_block"] =
        static_cast<double>(chars) * kBlock / static_cast<double>(samples.size());
}

void BM_Baud115200TwoLines(benchmark::State& s) {
    decode(s, 115'200, 0x30, {0x10, 0x20});
}
void BM_Baud115200EightLines(benchmark::State& s) {
    decode(s, 115'200, 0xFF, {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80});
}
void BM_Baud9600TwoLines(benchmark::State& s) {
    decode(s, 9'600, 0x30, {0x10, 0x20});
}

BENCHMARK(BM_Baud115200TwoLines);
BENCHMARK(BM_Baud115200EightLines);
BENCHMARK(BM_Baud9600TwoLines);

}  // namespace
