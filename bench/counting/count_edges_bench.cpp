// CountEdges over whole 65,536-byte transfers, as the counting thread calls
// it, in the 8- and 16-channel forms, on busy random samples and on quiet
// ones (a line that rarely changes), with and without a qualifier.
//
// "samples_per_s" is the counting speed in the thread's own CPU time (what
// counting costs the thread, whatever else the machine runs); "x_top_rate"
// is that as a multiple of the pod's top rate of 24 million samples a
// second. The target is at least 10.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <ctime>
#include <random>
#include <vector>

#include "counting/edge_counter.h"
#include "link/channel_maps.h"
#include "veltra.h"

namespace {

constexpr double kTopRateHz = 24e6;
constexpr std::size_t kTransferBytes = 65536;

std::vector<std::uint8_t> samples(bool busy) {
    std::mt19937 rng(7);
    std::vector<std::uint8_t> bytes(kTransferBytes);
    std::uint8_t level = 0;
    for (auto& b : bytes) {
        if (busy || rng() % 64 == 0) level = static_cast<std::uint8_t>(rng());
        b = level;
    }
    return bytes;
}

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void countEdges(benchmark::State& state, std::uint8_t width, bool busy, std::uint32_t mask) {
    veltra::buildChannelMaps();
    // What a start sets: the width and the qualifier (mask == value: the
    // masked channels high).
    veltra::gCounting.width = width;
    veltra::gCounting.mask = mask;
    veltra::gCounting.value = mask;
    const std::vector<std::uint8_t> bytes = samples(busy);
    std::uint64_t transfers = 0;
    const double t0 = threadCpuSeconds();
    for (auto _ : state) {
        CountEdges(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        benchmark::ClobberMemory();
        ++transfers;
    }
    const double seconds = threadCpuSeconds() - t0;
    const double samplesPerSecond = static_cast<double>(transfers) *
                                    static_cast<double>(kTransferBytes) / (width == 8 ? 1 : 2) /
                                    seconds;
    state.counters["samples_per_s"] = samplesPerSecond;
    state.counters["x_top_rate"] = samplesPerSecond / kTopRateHz;
}

void BM_CountEdges8Busy(benchmark::State& s) {
    countEdges(s, 8, true, 0);
}
void BM_CountEdges8Quiet(benchmark::State& s) {
    countEdges(s, 8, false, 0);
}
void BM_CountEdges8Qualified(benchmark::State& s) {
    countEdges(s, 8, true, 0x08);
}
void BM_CountEdges16Busy(benchmark::State& s) {
    countEdges(s, 16, true, 0);
}
void BM_CountEdges16Quiet(benchmark::State& s) {
    countEdges(s, 16, false, 0);
}
void BM_CountEdges16Qualified(benchmark::State& s) {
    countEdges(s, 16, true, 0x0101);
}

BENCHMARK(BM_CountEdges8Busy);
BENCHMARK(BM_CountEdges8Quiet);
BENCHMARK(BM_CountEdges8Qualified);
BENCHMARK(BM_CountEdges16Busy);
BENCHMARK(BM_CountEdges16Quiet);
BENCHMARK(BM_CountEdges16Qualified);

}  // namespace
