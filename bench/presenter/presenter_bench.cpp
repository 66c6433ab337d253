// Speed of SendDataStream on the decoders' worst case: one entry per bit, as
// the USB and CAN decoders send, through a bit-level decode step and a layer.
// Reports entries per second.
#include <benchmark/benchmark.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "presenter/decode_feed.h"
#include "presenter/presenter_state.h"
#include "presenter_fuzz_util.h"
#include "veltra.h"

namespace {

// A bit-level packet (SYNC, PID, payload, ended by STOP) whose payload feeds
// a bytewise protocol of its own.
const char* const kProtocol = R"(
[PROTOCOL]
NAME = BUSPACKET
BITWISE
[START]
TYPE = VALUE
BITS = 8
VALUE = 00000001B
[END]
TYPE = SIGNAL
EVENT = 2
[DECODE]
ZBI6
[FIELDS]
FIELDS
SYNC.8.I PID.8.H PAYLOAD.N.I

[PROTOCOL]
NAME = PAYLOAD
[START]
TYPE = NEXT
[END]
TYPE = EVENT
EVENT = 127
[FIELDS]
FIELDS
ADDR.8.H DATA.N.H
)";

struct Entry {
    std::uint8_t data, bits, isEvent;
};

// Packets of 8 SYNC bits, 8 PID bits and a payload of payloadBytes, one entry
// a bit, and a STOP event; the payload never holds six ones in a row.
std::vector<Entry> makeStream(int packets, int payloadBytes) {
    std::mt19937 rng(1234);
    std::vector<Entry> out;
    for (int p = 0; p < packets; ++p) {
        for (int b = 7; b >= 0; --b) out.push_back({static_cast<std::uint8_t>((1 >> b) & 1), 1, 0});
        for (int b = 0; b < 8 + 8 * payloadBytes; ++b)
            out.push_back({static_cast<std::uint8_t>(b % 6 == 5 ? 0 : rng() & 1), 1, 0});
        out.push_back({2, 0, 1});
    }
    return out;
}

// Flag-framed frames of a synchronous serial line, one entry a bit: 7E, a
// payload of payloadBytes with a 0 after every four bits (so it holds no
// flag), 7E. The end flag is searched in the whole open frame at every bit.
const char* const kFlagProtocol = R"(
[PROTOCOL]
NAME = HDLC
BITWISE
[START]
TYPE = VALUE
VALUE = 7EH
[END]
TYPE = VALUE
VALUE = 7EH
EXCLUDE
[FIELDS]
FIELDS
FLAG.8.I ADDR.8.H REST.N.I
)";

std::vector<Entry> makeFlagStream(int frames, int payloadBytes) {
    std::mt19937 rng(77);
    std::vector<Entry> out;
    for (int f = 0; f < frames; ++f) {
        for (int b = 7; b >= 0; --b)
            out.push_back({static_cast<std::uint8_t>((0x7E >> b) & 1), 1, 0});
        for (int b = 0; b < 8 * payloadBytes; ++b)
            out.push_back({static_cast<std::uint8_t>(b % 5 == 4 ? 0 : rng() & 1), 1, 0});
    }
    for (int b = 7; b >= 0; --b) out.push_back({static_cast<std::uint8_t>((0x7E >> b) & 1), 1, 0});
    return out;
}

// Feeds a stream of entries through a protocol file; reports entries per second.
void run(benchmark::State& state, const char* protocol, const std::vector<Entry>& stream) {
    const std::string protocolPath = "/tmp/veltra_presenter_bench.pro";
    std::ofstream(protocolPath) << protocol;
    // The presenter's trace goes to standard output; keep it out of the report.
    const veltra::fuzz::QuietStdout quiet;
    char error[2000] = {};
    if (veltra::presenter::BeginDecodeRun(protocolPath.c_str(), "/dev/null", 24000000, error) !=
        1) {
        state.SkipWithError(error);
        return;
    }
    std::uint32_t sample = 0;
    for (auto _ : state) {
        for (const Entry& e : stream) {
            veltra::presenter::FeedDecodeEntry(0, sample, e.data, e.bits, 1, e.isEvent, sample,
                                               sample);
            ++sample;
        }
    }
    veltra::presenter::EndDecodeRun();
    state.counters["entries_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * stream.size()), benchmark::Counter::kIsRate);
}

// state.range(0): payload bytes a packet.
void BM_LayeredPacketsOneBitEntries(benchmark::State& state) {
    const int payload = static_cast<int>(state.range(0));
    run(state, kProtocol, makeStream(80000 / (payload * 8 + 17), payload));
}
BENCHMARK(BM_LayeredPacketsOneBitEntries)
    ->Arg(8)
    ->Arg(64)
    ->Arg(1023)
    ->Unit(benchmark::kMillisecond);

// state.range(0): payload bytes a frame.
void BM_FlagFramesOneBitEntries(benchmark::State& state) {
    const int payload = static_cast<int>(state.range(0));
    run(state, kFlagProtocol, makeFlagStream(80000 / (payload * 8 + 8), payload));
}
BENCHMARK(BM_FlagFramesOneBitEntries)->Arg(8)->Arg(64)->Arg(1023)->Unit(benchmark::kMillisecond);

}  // namespace
