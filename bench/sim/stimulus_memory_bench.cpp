// Memory of the simulated pod's bus stimuli over a long run: each stimulus
// streams ten minutes of its traffic, at the rate its plug-in samples it, in
// the pod's 65,536-byte blocks, and the resident set must end within a few
// MB of where it began (a demo is left running for hours). Reports the
// growth in MB and the synthesis speed as a ratio to real time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "sim/stimuli.h"

namespace {

using veltra::sim::makeStimulus;
using veltra::sim::StimulusParams;

// The resident set of the process in bytes.
double residentBytes() {
    long pages = 0;
    long resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

constexpr double kSeconds = 600;
constexpr std::size_t kBlock = 65'536;

void StimulusMemory(benchmark::State& state, const char* name, double rateHz) {
    std::vector<std::uint8_t> block(kBlock);
    for (auto _ : state) {
        StimulusParams params;
        params.sampleRateHz = rateHz;
        auto stimulus = makeStimulus(name, params);
        // The first blocks settle the allocator; growth is counted after them.
        for (int i = 0; i < 16; ++i) stimulus->read(block.data(), block.size());
        const double before = residentBytes();
        const auto blocks = static_cast<std::uint64_t>(kSeconds * rateHz / kBlock);
        for (std::uint64_t i = 0; i < blocks; ++i) stimulus->read(block.data(), block.size());
        benchmark::DoNotOptimize(block.data());
        state.counters["rss_growth_MB"] = (residentBytes() - before) / 1e6;
    }
    state.counters["x_real_time"] = benchmark::Counter(
        kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The rates at which the plug-ins stream each bus.
BENCHMARK_CAPTURE(StimulusMemory, usb_fs, "usb-fs", 24e6)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(StimulusMemory, usb_ls, "usb-ls", 8e6)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(StimulusMemory, spi, "spi", 24e6)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(StimulusMemory, serial, "serial", 24e6)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(StimulusMemory, i2s, "i2s", 24e6)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(StimulusMemory, i2c, "i2c", 16e6)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(StimulusMemory, smbus, "smbus", 16e6)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(StimulusMemory, can, "can", 8e6)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(StimulusMemory, async, "async", 1e6)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(StimulusMemory, onewire, "1wire", 4e6)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
