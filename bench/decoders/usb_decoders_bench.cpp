// DecodeUSB and USBDecode on a long full-speed recording (busy random
// traffic at 24 MHz, D+ on channel 4 and D- on channel 5): samples decoded
// per second, and the speed against sigrok-cli's usb_signalling and
// usb_packet decoders on the same recording, exported as a raw binary file
// (one byte a sample). Counters:
//   samples_per_s   our decoder on one core, output file included (temp
//                   folder), by the thread's CPU time
//   x_sigrok        sigrok-cli's CPU time (user and system, all its threads)
//                   over ours (target: 50 or more)
//   x_sigrok_net    the same with sigrok-cli's start-up (a run over an empty
//                   recording) taken off its time
// sigrok-cli runs once per benchmark; without it the ratios are 0.
#include "capture/capture_state.h"
#include "sim/usb.h"
#include "veltra.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr double kRate = 24e6;
constexpr std::int32_t kRateCode = 247;
constexpr std::size_t kSamples = 4u * 1024u * 1024u;
constexpr int kDp = 4, kDm = 5;
const std::string kSigrokDecoder =
    "-P usb_signalling:signalling=full-speed:dp=4:dm=5,usb_packet:signalling=full-speed -A usb_packet";

std::string tempPath(const std::string& name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/veltra_usbbench_" + std::to_string(::getpid()) + "_" + name;
}

std::vector<std::uint32_t>& recording() {
    static std::vector<std::uint32_t> words = [] {
        veltra::sim::UsbTraffic traffic(veltra::sim::UsbSpeed::Full, kRate, 5, 1u << kDp, 1u << kDm);
        traffic.load = 0.5;
        traffic.runUntil(static_cast<double>(kSamples) / kRate + 1e-4);
        auto w = traffic.wave().words();
        w.resize(kSamples);
        return w;
    }();
    return words;
}

double childCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double secondsOf(const std::string& command) {
    const double before = childCpuSeconds();
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) return 0;
    return childCpuSeconds() - before;
}

struct SigrokTimes {
    double full = 0;
    double startup = 0;
};

const SigrokTimes& sigrokTimes() {
    static const SigrokTimes times = [] {
        SigrokTimes t;
        if (std::system("sigrok-cli --version >/dev/null 2>&1") != 0) return t;
        const auto& words = recording();
        const std::string path = tempPath("sigrok.bin");
        const std::string empty = tempPath("sigrok_empty.bin");
        {
            std::vector<std::uint8_t> bytes(words.size());
            for (std::size_t i = 0; i < words.size(); ++i) bytes[i] = static_cast<std::uint8_t>(words[i]);
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            std::ofstream(empty, std::ios::binary).write("\x10\x10\x10\x10", 4);
        }
        const std::string head = "sigrok-cli -I binary:numchannels=8:samplerate=" +
                                 std::to_string(static_cast<long>(kRate)) + " -i ";
        t.startup = secondsOf(head + empty + " " + kSigrokDecoder);
        t.full = secondsOf(head + path + " " + kSigrokDecoder);
        std::remove(path.c_str());
        std::remove(empty.c_str());
        return t;
    }();
    return times;
}

void report(benchmark::State& state, double seconds, std::size_t samples) {
    const SigrokTimes& sigrok = sigrokTimes();
    const double perRun = seconds / static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(samples));
    state.counters["samples_per_s"] = static_cast<double>(samples) / perRun;
    state.counters["x_sigrok"] = sigrok.full / perRun;
    state.counters["x_sigrok_net"] = sigrok.full > sigrok.startup ? (sigrok.full - sigrok.startup) / perRun : 0;
}

void BM_DecodeUSB(benchmark::State& state) {
    auto& words = recording();
    sigrokTimes();
    veltra::gCapture = veltra::CaptureState{};
    veltra::gCapture.sampleBuffer = words.data();
    veltra::gCapture.bigBufferLength = static_cast<std::uint32_t>(words.size());
    const std::string out = tempPath("decode.txt");
    const auto n = static_cast<std::int32_t>(words.size());
    char error[2000] = "";
    double seconds = 0;
    for (auto _ : state) {
        const double t0 = threadCpuSeconds();
        if (DecodeUSB(words.data(), out.c_str(), 0, n, n, 999, 999, kDp, kDm, 1, kRateCode, 1, 1, 1, 1, nullptr,
                      nullptr, error) != 1)
            state.SkipWithError(error);
        seconds += threadCpuSeconds() - t0;
    }
    std::remove(out.c_str());
    report(state, seconds, words.size());
}

void BM_USBDecode(benchmark::State& state) {
    auto& words = recording();
    sigrokTimes();
    std::vector<std::uint8_t> bytes(words.size());
    for (std::size_t i = 0; i < words.size(); ++i) bytes[i] = static_cast<std::uint8_t>(words[i]);
    std::vector<std::uint8_t> array(1u << 20);
    // usb.txt goes to the current folder: a temporary one.
    const auto saved = std::filesystem::current_path();
    const std::filesystem::path dir = tempPath("dir");
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    const auto n = static_cast<std::int32_t>(bytes.size());
    double seconds = 0;
    for (auto _ : state) {
        const double t0 = threadCpuSeconds();
        benchmark::DoNotOptimize(USBDecode(bytes.data(), n, 999, 999, array.data(),
                                           static_cast<std::int32_t>(array.size()), 0, n, kDp, kDm, 1, kRateCode, 1));
        seconds += threadCpuSeconds() - t0;
    }
    std::filesystem::current_path(saved);
    std::filesystem::remove_all(dir);
    report(state, seconds, bytes.size());
}

BENCHMARK(BM_DecodeUSB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_USBDecode)->Unit(benchmark::kMillisecond);

}  // namespace
