// Speed of SendDataStream on the decoders' worst case: one entry per bit, as
// the USB and CAN decoders send, through a bit-level decode step and a layer.
// Reports entries per second.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "decoders/decode_state.h"
#include "presenter/presenter_state.h"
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

// state.range(0): payload bytes a packet.
void BM_SendDataStreamOneBitEntries(benchmark::State& state) {
    const std::string protocolPath = "/tmp/veltra_presenter_bench.pro";
    std::ofstream(protocolPath) << kProtocol;
    // The presenter's trace goes to standard output; keep it out of the report.
    std::fflush(stdout);
    const int savedStdout = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    char error[2000] = {};
    if (InitializePacketPresenter(protocolPath.c_str(), "/dev/null", error) != 1) {
        ::dup2(savedStdout, 1);
        state.SkipWithError(error);
        return;
    }
    veltra::DecodeSampleRate = 24000000;
    const int payload = static_cast<int>(state.range(0));
    const std::vector<Entry> stream = makeStream(80000 / (payload * 8 + 17), payload);
    std::uint32_t sample = 0;
    for (auto _ : state) {
        for (const Entry& e : stream) {
            veltra::DecodeTextOffset = sample;
            SendDataStream(0, sample, e.data, e.bits, 1, e.isEvent, sample);
            ++sample;
        }
    }
    ClosePacketPresenter();
    std::fflush(stdout);
    ::dup2(savedStdout, 1);
    ::close(savedStdout);
    ::close(null);
    state.counters["entries_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * stream.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SendDataStreamOneBitEntries)
    ->Arg(8)
    ->Arg(64)
    ->Arg(1023)
    ->Unit(benchmark::kMillisecond);

}  // namespace
