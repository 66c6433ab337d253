// The generator's fill step: pattern words through the inverse channel
// tables into one 65,536-byte transfer, as the writer thread refills each
// transfer the pod has taken.
//
// "bytes_per_s" is the pod bytes produced; "x_top_rate" is that as a multiple
// of what the pod takes at its top rate (24 MHz: 24 MB/s at width 8, 48 MB/s
// at width 16). The target is at least 10.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <vector>

#include "generator/generator_state.h"
#include "generator/pattern_fill.h"
#include "link/channel_maps.h"

namespace {

using veltra::generator::PatternCursor;
using veltra::generator::PodForm;

constexpr double kTopRateHz = 24e6;

void fillStep(benchmark::State& state, PodForm form, unsigned width) {
    veltra::buildChannelMaps();
    // A pattern far larger than the caches, looping, as a long generation is.
    std::vector<std::uint32_t> pattern(std::size_t{4} << 20);
    std::mt19937 rng(1);
    for (auto& w : pattern) w = rng();
    std::vector<std::uint32_t> idle(veltra::generator::kIdleBlockWords, 0);
    std::vector<std::uint8_t> transfer(veltra::generator::kTransferBytes);
    PatternCursor cursor{pattern.data(), static_cast<std::uint32_t>(pattern.size()), 0, true};
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        veltra::generator::fillTransfer(transfer.data(), form, cursor, idle.data(),
                                        veltra::gChannelMaps);
        benchmark::DoNotOptimize(transfer.data());
        benchmark::ClobberMemory();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double bytesPerSecond =
        static_cast<double>(state.iterations()) * veltra::generator::kTransferBytes / seconds;
    state.counters["bytes_per_s"] = bytesPerSecond;
    state.counters["x_top_rate"] = bytesPerSecond / (kTopRateHz * (width / 8));
}

void BM_FillPlain8(benchmark::State& s) {
    fillStep(s, PodForm::Plain8, 8);
}
void BM_FillPlain16(benchmark::State& s) {
    fillStep(s, PodForm::Plain16, 16);
}
void BM_FillSG8(benchmark::State& s) {
    fillStep(s, PodForm::SG8, 8);
}
void BM_FillSG16(benchmark::State& s) {
    fillStep(s, PodForm::SG16, 16);
}

BENCHMARK(BM_FillPlain8)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FillPlain16)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FillSG8)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FillSG16)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
