// Throughput of the sample and settings files on a 16-million-sample capture
// (64 MiB a section), in MB per second, and of the comma-separated export,
// whose table-driven line formatter is set against printf of the same line.
// Files go to the temp folder, so the figures are those of the page cache
// unless the system writes through.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>

#include "capture/capture_state.h"
#include "files/sample_csv.h"
#include "settings_args.h"
#include "text/c_format.h"
#include "veltra.h"

namespace {

// 16 Mi samples, which is 64 MiB per buffer.
constexpr std::uint32_t kSamples = 16u * 1024u * 1024u;

struct Capture {
    std::unique_ptr<std::uint32_t[]> main{new std::uint32_t[kSamples]};
    std::unique_ptr<std::uint32_t[]> second{new std::uint32_t[kSamples]};
    Capture() {
        std::uint32_t x = 12345;
        for (std::uint32_t i = 0; i < kSamples; ++i) {
            // A linear congruential step. Unsigned arithmetic wraps modulo 2^32, so every run gets
            // the same sequence.
            x = x * 1664525u + 1013904223u;
            main[i] = x;
            // The second buffer is the bitwise complement of the first, so the two differ in every
            // bit.
            second[i] = ~x;
        }
    }
    void use() {
        // gCapture is reset to a default CaptureState first, so nothing set by an earlier row in
        // the process carries over.
        veltra::gCapture = veltra::CaptureState{};
        veltra::gCapture.sampleBuffer = main.get();
        veltra::gCapture.secondBuffer = second.get();
        veltra::gCapture.bigBufferLength = kSamples;
        veltra::gCapture.captureLength = kSamples;
    }
};

Capture& capture() {
    // The Capture is made on the first call, so its 128 MiB of samples are generated once per
    // process.
    static Capture c;
    return c;
}

std::string tempPath(const char* name) {
    // The process id in the name keeps concurrent runs from sharing a file.
    const std::string file = "veltra_bench_" + std::to_string(::getpid()) + "_" + name;
    return (std::filesystem::temp_directory_path() / file).string();
}

// Prints "MB=<megabytes per second>/s".
void setMegabytes(benchmark::State& state, double bytesPerIteration) {
    // This gives total megabytes over all iterations. kIsRate divides by elapsed time, which is
    // wall time for these rows because they use UseRealTime.
    const double megabytes = bytesPerIteration * static_cast<double>(state.iterations()) / 1e6;
    state.counters["MB"] = benchmark::Counter(megabytes, benchmark::Counter::kIsRate);
}

void BM_SettingsSave16M(benchmark::State& state) {
    capture().use();
    const std::string path = tempPath("save.bin");
    const auto s = veltra::testing::Settings::distinct(kSamples);
    for (auto _ : state) {
        // Any return other than 1 marks the row as failed.
        if (s.save(veltra::testing::Form::Eight, path.c_str()) != 1)
            state.SkipWithError("save failed");
    }
    // Each file counts as 232 + 4 × 16,777,216 = 67,109,096 bytes.
    setMegabytes(state, 232.0 + 4.0 * kSamples);
    std::filesystem::remove(path);
}
// UseRealTime makes file-system waits count in the rate, not just CPU time.
BENCHMARK(BM_SettingsSave16M)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SettingsOpen16M(benchmark::State& state) {
    capture().use();
    const std::string path = tempPath("open.bin");
    auto s = veltra::testing::Settings::distinct(kSamples);
    // The file is saved once before the loop so every open reads an existing file.
    s.save(veltra::testing::Form::Eight, path.c_str());
    for (auto _ : state) {
        // Success is a return equal to the sample count.
        if (s.open(veltra::testing::Form::Eight, path.c_str()) !=
            static_cast<std::int32_t>(kSamples))
            state.SkipWithError("open failed");
    }
    setMegabytes(state, 232.0 + 4.0 * kSamples);
    std::filesystem::remove(path);
}
BENCHMARK(BM_SettingsOpen16M)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DataFileSaveOpen16M(benchmark::State& state) {
    capture().use();
    const std::string path = tempPath("data.bin");
    // Eight zeroed 20-character buffers are passed to both calls.
    std::array<std::array<char, 20>, 8> t{};
    std::uint8_t setting = 0;
    for (auto _ : state) {
        SaveFileData(t[0].data(), t[1].data(), t[2].data(), t[3].data(), t[4].data(), t[5].data(),
                     t[6].data(), t[7].data(), &setting, path.c_str());
        OpenFileData(t[0].data(), t[1].data(), t[2].data(), t[3].data(), t[4].data(), t[5].data(),
                     t[6].data(), t[7].data(), &setting, path.c_str());
    }
    // Each iteration writes and reads the file once, hence 2 × (161 + 4 × 16,777,216) =
    // 134,218,050 bytes.
    setMegabytes(state, 2.0 * (161.0 + 4.0 * kSamples));
    std::filesystem::remove(path);
}
BENCHMARK(BM_DataFileSaveOpen16M)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CsvExport1M(benchmark::State& state) {
    capture().use();
    const std::string path = tempPath("export.csv");
    constexpr std::uint32_t kLines = 1u << 20;
    // Each iteration writes 1 Mi = 1,048,576 lines from sample 0.
    for (auto _ : state) OutputSampleData(path.c_str(), 0, kLines);
    const double lines = static_cast<double>(kLines) * static_cast<double>(state.iterations());
    state.counters["lines"] = benchmark::Counter(lines, benchmark::Counter::kIsRate);
    // MB uses the size of the file left by the last iteration.
    setMegabytes(state, static_cast<double>(std::filesystem::file_size(path)));
    std::filesystem::remove(path);
}
BENCHMARK(BM_CsvExport1M)->Unit(benchmark::kMillisecond)->UseRealTime();

// The line formatter alone: the tables against printf of the same format.
void BM_CsvLineTable(benchmark::State& state) {
    const std::uint32_t* samples = capture().main.get();
    char line[veltra::files::kMaxCsvLine];
    std::uint32_t i = 0;
    for (auto _ : state) {
        // & 0xFFFFF cycles through the first 1,048,576 samples. ClobberMemory makes the line
        // writes observable so they cannot be dropped.
        benchmark::DoNotOptimize(veltra::files::formatCsvLine(samples[i++ & 0xFFFFF], line));
        benchmark::ClobberMemory();
    }
    state.counters["lines"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CsvLineTable);

void BM_CsvLinePrintf(benchmark::State& state) {
    using veltra::files::codeToVolts;
    const std::uint32_t* samples = capture().main.get();
    char line[64];
    std::uint32_t i = 0;
    for (auto _ : state) {
        const std::uint32_t s = samples[i++ & 0xFFFFF];
        benchmark::DoNotOptimize(
            veltra::text::cformat(line, sizeof line, veltra::files::kCsvLineFormat, s & 0xFFFF,
                                  codeToVolts((s >> 16) & 0xFF), codeToVolts(s >> 24)));
        benchmark::ClobberMemory();
    }
    state.counters["lines"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CsvLinePrintf);

}  // namespace
