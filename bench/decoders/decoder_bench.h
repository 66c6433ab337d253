// The harness of the offline-decoder benchmarks: a decoder timed by the
// thread's CPU time over a whole recording, against sigrok-cli decoding the
// same recording exported as a raw binary file (one byte a sample, two for
// 16 channels). Counters:
//   samples_per_s   our decoder on one core, output file included (temp
//                   folder), by the thread's CPU time; s_per_M_samples, the
//                   same as CPU seconds per million samples
//   x_sigrok        sigrok-cli's CPU time (user and system, all its threads)
//                   over ours (target: 50 or more)
//   x_sigrok_net    the same with sigrok-cli's start-up (a run over an empty
//                   recording) taken off its time
// CPU times keep the ratios steady on a shared machine. Without sigrok-cli
// the ratios are 0.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "capture/capture_state.h"

namespace veltra::bench {

inline std::string tempPath(const std::string& name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/veltra_bench_" + std::to_string(::getpid()) + "_" +
           name;
}

inline double childCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

inline double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// CPU time of a command (and of everything it runs); 0 when it failed.
inline double secondsOf(const std::string& command) {
    const double before = childCpuSeconds();
    const int rc = std::system((command + " >/dev/null 2>&1").c_str());
    // sigrok's parallel decoder with a clock aborts in the interpreter's
    // shutdown, after its output is complete: its time still counts.
    const bool abortedAtExit = WIFEXITED(rc) && WEXITSTATUS(rc) == 128 + SIGABRT;
    if (rc != 0 && !abortedAtExit) return 0;
    return childCpuSeconds() - before;
}

// sigrok-cli's time for the recording and for an empty one (its start-up).
struct SigrokTimes {
    double full = 0;
    double startup = 0;
};

// The empty recording is four samples of `idle`, the bus at rest.
inline SigrokTimes timeSigrok(const std::vector<std::uint32_t>& words, double rate,
                              const std::string& decoder, unsigned channels = 8,
                              char idle = '\xFF') {
    if (std::system("sigrok-cli --version >/dev/null 2>&1") != 0) return {};
    const std::string path = tempPath("sigrok.bin");
    const std::string empty = tempPath("sigrok_empty.bin");
    {
        const std::size_t unit = channels > 8 ? 2 : 1;
        std::vector<std::uint8_t> bytes(words.size() * unit);
        for (std::size_t i = 0; i < words.size(); ++i)
            for (std::size_t b = 0; b < unit; ++b)
                bytes[i * unit + b] = static_cast<std::uint8_t>(words[i] >> (8 * b));
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        const char rest[4] = {idle, idle, idle, idle};
        std::ofstream(empty, std::ios::binary).write(rest, sizeof rest);
    }
    const std::string head =
        "sigrok-cli -I binary:numchannels=" + std::to_string(channels > 8 ? 16 : 8) +
        ":samplerate=" + std::to_string(static_cast<long>(rate)) + " -i ";
    SigrokTimes t;
    t.startup = secondsOf(head + empty + " " + decoder);
    t.full = secondsOf(head + path + " " + decoder);
    std::remove(path.c_str());
    std::remove(empty.c_str());
    return t;
}

// The counters of a run that took `seconds` of CPU time over all its
// iterations, each decoding `samples` samples.
inline void reportDecoder(benchmark::State& state, double seconds, std::size_t samples,
                          const SigrokTimes& sigrok) {
    const double perRun = seconds / static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(samples));
    state.counters["samples_per_s"] = static_cast<double>(samples) / perRun;
    state.counters["s_per_M_samples"] = perRun * 1e6 / static_cast<double>(samples);
    state.counters["x_sigrok"] = sigrok.full / perRun;
    state.counters["x_sigrok_net"] =
        sigrok.full > sigrok.startup ? (sigrok.full - sigrok.startup) / perRun : 0;
}

// A SampleWord decoder over the words as the driver's sample buffer:
// decode(words, output path, error text) returns 1 when it ran.
template <typename Decode>
void runDecoder(benchmark::State& state, std::vector<std::uint32_t>& words,
                const SigrokTimes& sigrok, Decode decode) {
    veltra::gCapture = veltra::CaptureState{};
    veltra::gCapture.sampleBuffer = words.data();
    veltra::gCapture.bigBufferLength = static_cast<std::uint32_t>(words.size());
    const std::string out = tempPath("decode.txt");
    char error[2000] = "";
    double seconds = 0;
    for (auto _ : state) {
        const double t0 = threadCpuSeconds();
        if (decode(words, out.c_str(), error) != 1) state.SkipWithError(error);
        seconds += threadCpuSeconds() - t0;
    }
    std::remove(out.c_str());
    reportDecoder(state, seconds, words.size(), sigrok);
}

}  // namespace veltra::bench
