// The offline decoders on long synthesised recordings (busy random traffic
// at 16 MHz): samples decoded per second, and the speed against sigrok-cli
// decoding the same recording, exported as a raw binary file (one byte a
// sample, two for 16 channels). Counters:
//   samples_per_s   our decoder on one core, output file included (temp
//                   folder), by the thread's CPU time
//   x_sigrok        sigrok-cli's CPU time (user and system, all its threads)
//                   over ours (target: 50 or more)
//   x_sigrok_net    the same with sigrok-cli's start-up (a run over an empty
//                   recording) taken off its time
// CPU times keep the ratios steady on a shared machine. sigrok-cli runs once
// per benchmark; without it the ratios are 0.
#include "capture/capture_state.h"
#include "sim/can.h"
#include "sim/i2c.h"
#include "sim/i2s.h"
#include "sim/onewire.h"
#include "sim/sync_serial.h"
#include "sim/parallel.h"
#include "sim/ps2.h"
#include "sim/spi.h"
#include "sim/uart.h"
#include "veltra.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double kRate = 16e6;
constexpr std::int32_t kRateCode = 167;
constexpr std::size_t kSamples = 8u * 1024u * 1024u;

std::string tempPath(const std::string& name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/veltra_bench_" + std::to_string(::getpid()) + "_" + name;
}

std::vector<std::uint32_t> i2cRecording() {
    std::mt19937 rng(1);
    veltra::sim::Waveform wave(kRate);
    veltra::sim::I2cBus bus(wave, 400e3, veltra::sim::I2cWires::channels(3, 4));
    while (wave.words().size() < kSamples) bus.send(veltra::sim::randomI2cTraffic(rng, 50));
    auto words = wave.words();
    words.resize(kSamples);
    return words;
}

// SPI in mode 0 at 2 MHz (8 samples a bit): chip select on channel 0, clock
// 1, MOSI 2, MISO 3; transfers of 1 to 16 bytes with short gaps.
std::vector<std::uint32_t> spiRecording() {
    std::mt19937 rng(3);
    veltra::sim::Waveform wave(kRate);
    veltra::sim::SpiBus bus(wave, 2e6, veltra::sim::SpiFormat{}, veltra::sim::SpiWires::channels(0, 1, 2, 3));
    while (wave.words().size() < kSamples) {
        bus.transfer(veltra::sim::randomSpiWords(rng, 1 + rng() % 16, 8));
        bus.idle(1e-6 * static_cast<double>(1 + rng() % 4));
    }
    auto words = wave.words();
    words.resize(kSamples);
    return words;
}

// A parallel bus on channels 0-6, clocked on channel 7 at 1 MHz (rising
// edges), or on channels 0-7 without a clock, each word held for 1 to 16
// samples.
std::vector<std::uint32_t> parallelRecording(bool clocked) {
    std::mt19937 rng(4);
    veltra::sim::Waveform wave(kRate);
    if (clocked) {
        veltra::sim::ParallelBus bus(wave, 0x7F, 7, 1e6, true);
        while (wave.words().size() < kSamples)
            for (auto v : veltra::sim::randomParallelWords(rng, 256, 7)) bus.word(v);
    } else {
        veltra::sim::ParallelBus bus(wave, 0xFF);
        while (wave.words().size() < kSamples)
            for (auto v : veltra::sim::randomParallelWords(rng, 256, 8))
                bus.hold(v, static_cast<double>(1 + rng() % 16) / kRate);
    }
    auto words = wave.words();
    words.resize(kSamples);
    return words;
}

std::vector<std::uint32_t> canRecording() {
    std::mt19937 rng(2);
    veltra::sim::Waveform wave(kRate, 0xFF);
    veltra::sim::CanBus bus(wave, 500e3, veltra::sim::CanBus::channel(2));
    while (wave.words().size() < kSamples) {
        for (auto f : veltra::sim::randomCanFrames(rng, 50)) {
            bus.frame(f);
            bus.idle(3 + rng() % 8);
        }
    }
    auto words = wave.words();
    words.resize(kSamples);
    return words;
}

// Busy 115,200-baud 8N1 traffic on the given channels.
std::vector<std::uint32_t> asyncRecording(std::initializer_list<unsigned> channels) {
    std::mt19937 rng(3);
    veltra::sim::Waveform wave(kRate, 0);
    veltra::sim::UartFormat format;
    format.baud = 115'200;
    veltra::sim::UartBus bus(wave, format, veltra::sim::UartBus::channels(channels));
    randomUartTraffic(bus, rng, static_cast<double>(kSamples) / kRate + 0.01);
    bus.finish();
    auto words = wave.words();
    words.resize(kSamples);
    return words;
}

std::vector<std::uint32_t> oneWireRecording() {
    std::mt19937 rng(3);
    veltra::sim::Waveform wave(kRate);
    veltra::sim::OneWireBus bus(wave, {}, veltra::sim::OneWireWires::channel(2));
    while (wave.words().size() < kSamples) bus.send(veltra::sim::randomOneWireTraffic(rng, 20));
    auto words = wave.words();
    words.resize(kSamples);
    return words;
}

// PS/2 traffic both ways with a 16.7 kHz clock.
std::vector<std::uint32_t> ps2Recording(double rate) {
    std::mt19937 rng(4);
    veltra::sim::Waveform wave(rate, 0);
    veltra::sim::Ps2Bus bus(wave, veltra::sim::Ps2Wires::channels(4, 6), 16'700);
    while (wave.words().size() < kSamples) veltra::sim::randomPs2Traffic(bus, rng, 20);
    auto words = wave.words();
    words.resize(kSamples);
    return words;
}

// SELECT on 5, CLK on 3, DATA on 4; a 1 MHz clock, 8-bit words.
std::vector<std::uint32_t> serialRecording() {
    std::mt19937 rng(4);
    veltra::sim::Waveform wave(kRate);
    veltra::sim::SyncSerialBus bus(wave, 1e6, veltra::sim::SyncSerialFormat{},
                                   veltra::sim::SyncSerialWires::channels(5, 3, 4, 6));
    bus.idle(2e-6);
    while (wave.words().size() < kSamples) {
        bus.frame(veltra::sim::randomSyncSerialWords(rng, 1 + rng() % 16, 8));
        bus.idle(1e-6 * (1 + rng() % 8));
    }
    auto words = wave.words();
    words.resize(kSamples);
    return words;
}

// Standard I2S, 16-bit words in 32-bit slots, a 2 MHz bit clock: BCLK on 3,
// DATA on 4, WS on 6.
std::vector<std::uint32_t> i2sRecording() {
    std::mt19937 rng(5);
    veltra::sim::Waveform wave(kRate);
    veltra::sim::I2sBus bus(wave, 2e6, veltra::sim::I2sFormat{}, veltra::sim::I2sWires::channels(3, 4, 6));
    bus.idle(2e-6);
    while (wave.words().size() < kSamples)
        for (const auto& f : veltra::sim::randomI2sFrames(rng, 64, 16)) bus.frame(f.left, f.right);
    auto words = wave.words();
    words.resize(kSamples);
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

// CPU time of a command (and of everything it runs).
double secondsOf(const std::string& command) {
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

SigrokTimes timeSigrok(const std::vector<std::uint32_t>& words, const std::string& decoder, unsigned channels = 8,
                       double rate = kRate) {
    if (std::system("sigrok-cli --version >/dev/null 2>&1") != 0) return {};
    const std::string path = tempPath("sigrok.bin");
    const std::string empty = tempPath("sigrok_empty.bin");
    {
        const std::size_t unit = channels > 8 ? 2 : 1;
        std::vector<std::uint8_t> bytes(words.size() * unit);
        for (std::size_t i = 0; i < words.size(); ++i)
            for (std::size_t b = 0; b < unit; ++b) bytes[i * unit + b] = static_cast<std::uint8_t>(words[i] >> (8 * b));
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        std::ofstream(empty, std::ios::binary).write("\xFF\xFF\xFF\xFF", 4);
    }
    const std::string head = "sigrok-cli -I binary:numchannels=" + std::to_string(channels > 8 ? 16 : 8) +
                             ":samplerate=" +
                             std::to_string(static_cast<long>(rate)) + " -i ";
    SigrokTimes t;
    t.startup = secondsOf(head + empty + " " + decoder);
    t.full = secondsOf(head + path + " " + decoder);
    std::remove(path.c_str());
    std::remove(empty.c_str());
    return t;
}

template <typename Decode>
void run(benchmark::State& state, std::vector<std::uint32_t>& words, const SigrokTimes& sigrok, Decode decode) {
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
    const double perRun = seconds / static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(words.size()));
    state.counters["samples_per_s"] = static_cast<double>(words.size()) / perRun;
    state.counters["x_sigrok"] = sigrok.full / perRun;
    state.counters["x_sigrok_net"] = sigrok.full > sigrok.startup ? (sigrok.full - sigrok.startup) / perRun : 0;
}

void BM_DecodeI2C(benchmark::State& state) {
    static auto words = i2cRecording();
    static const SigrokTimes sigrok = timeSigrok(words, "-P i2c:scl=3:sda=4 -A i2c");
    run(state, words, sigrok, [](std::vector<std::uint32_t>& w, const char* out, char* error) {
        return DecodeI2C(w.data(), out, 0, static_cast<std::int32_t>(w.size()), kRateCode, 4, 3, 1, 1, 1, 1,
                         nullptr, nullptr, error);
    });
}

void BM_DecodeCAN(benchmark::State& state) {
    static auto words = canRecording();
    static const SigrokTimes sigrok = timeSigrok(words, "-P can:can_rx=2:nominal_bitrate=500000 -A can");
    run(state, words, sigrok, [](std::vector<std::uint32_t>& w, const char* out, char* error) {
        return DecodeCAN(w.data(), out, 0, static_cast<std::int32_t>(w.size()), kRateCode, 2, 500'000, 0xFFFFFFFF,
                         0, 1, 1, 0, nullptr, nullptr, error);
    });
}

void BM_DecodeASYNC(benchmark::State& state) {
    static auto words = asyncRecording({2});
    static const SigrokTimes sigrok = timeSigrok(words, "-P uart:rx=2:baudrate=115200 -A uart=rx-data");
    run(state, words, sigrok, [](std::vector<std::uint32_t>& w, const char* out, char* error) {
        return DecodeASYNC(w.data(), out, 0, static_cast<std::int32_t>(w.size()), kRateCode, 1u << 2, 115'200, 0, 8, 1,
                           1, 0, 16, nullptr, nullptr, error);
    });
}

// Every channel busy at once; sigrok runs one UART decoder per channel.
void BM_DecodeASYNC16(benchmark::State& state) {
    static auto words = asyncRecording({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
    static const SigrokTimes sigrok = [] {
        std::string decoders;
        for (int c = 0; c < 16; ++c) decoders += "-P uart:rx=" + std::to_string(c) + ":baudrate=115200 ";
        return timeSigrok(words, decoders + "-A uart=rx-data", 16);
    }();
    run(state, words, sigrok, [](std::vector<std::uint32_t>& w, const char* out, char* error) {
        return DecodeASYNC(w.data(), out, 0, static_cast<std::int32_t>(w.size()), kRateCode, 0xFFFF, 115'200, 0, 8, 1,
                           1, 0, 16, nullptr, nullptr, error);
    });
}

// PS/2 reads every sample's clock bit, so at 16 MHz (a thousand samples a
// clock period) it runs at the memory's speed, while sigrok's work grows
// with the edges only. 1 MHz is the rate that suits the bus.
void BM_DecodePS2(benchmark::State& state) {
    static auto words = ps2Recording(kRate);
    static const SigrokTimes sigrok = timeSigrok(words, "-P ps2:clk=4:data=6 -A ps2");
    run(state, words, sigrok, [](std::vector<std::uint32_t>& w, const char* out, char* error) {
        return DecodePS2(w.data(), out, 0, static_cast<std::int32_t>(w.size()), kRateCode, 6, 4, 0, nullptr, nullptr,
                         error);
    });
}

void BM_DecodePS2_1MHz(benchmark::State& state) {
    static auto words = ps2Recording(1e6);
    static const SigrokTimes sigrok = timeSigrok(words, "-P ps2:clk=4:data=6 -A ps2", 8, 1e6);
    run(state, words, sigrok, [](std::vector<std::uint32_t>& w, const char* out, char* error) {
        return DecodePS2(w.data(), out, 0, static_cast<std::int32_t>(w.size()), 17, 6, 4, 0, nullptr, nullptr, error);
    });
}

void BM_Decode1Wire(benchmark::State& state) {
    static auto words = oneWireRecording();
    static const SigrokTimes sigrok = timeSigrok(words, "-P onewire_link:owr=2 -A onewire_link");
    run(state, words, sigrok, [](std::vector<std::uint32_t>& w, const char* out, char* error) {
        return Decode1Wire(w.data(), out, 0, static_cast<std::int32_t>(w.size()), kRateCode, 2, 1, 1, 1, nullptr,
                           nullptr, error);
    });
}

// sigrok has no decoder of its own for a clocked serial stream framed by an
// enable line; its SPI decoder reads the same wires.
void BM_DecodeSerial(benchmark::State& state) {
    static auto words = serialRecording();
    static const SigrokTimes sigrok = timeSigrok(words, "-P spi:clk=3:mosi=4:cs=5:cs_polarity=active-high -A spi");
    run(state, words, sigrok, [](std::vector<std::uint32_t>& w, const char* out, char* error) {
        return DecodeSerial(w.data(), out, 0, static_cast<std::int32_t>(w.size()), kRateCode, 4, 0, 1, 5, 1, 3, 1, 8,
                            1, 1, 0, 16, nullptr, nullptr, error);
    });
}

void BM_DecodeI2S(benchmark::State& state) {
    static auto words = i2sRecording();
    static const SigrokTimes sigrok = timeSigrok(words, "-P i2s:sck=3:sd=4:ws=6 -A i2s");
    run(state, words, sigrok, [](std::vector<std::uint32_t>& w, const char* out, char* error) {
        return DecodeI2S(w.data(), out, 0, static_cast<std::int32_t>(w.size()), kRateCode, 4, 1, 0, 0, 6, 0, 3, 1, 16,
                         1, 1, 1, 8, nullptr, nullptr, error);
    });
}

// DecodeSPI returns 0 always: it ran when its output file is there.
void BM_DecodeSPI(benchmark::State& state) {
    static auto words = spiRecording();
    static const SigrokTimes sigrok = timeSigrok(words, "-P spi:cs=0:clk=1:mosi=2:miso=3 -A spi");
    run(state, words, sigrok, [](std::vector<std::uint32_t>& w, const char* out, char*) {
        DecodeSPI(w.data(), out, 0, static_cast<std::int32_t>(w.size()), kRateCode, 0, 1, 2, 3, 1, 1, 1, 1, 1, 16,
                  nullptr, nullptr, nullptr);
        return std::ifstream(out).good() ? 1 : 0;
    });
}

void BM_DecodeSPIVariable(benchmark::State& state) {
    static auto words = spiRecording();
    static const SigrokTimes sigrok = timeSigrok(words, "-P spi:cs=0:clk=1:mosi=2:miso=3 -A spi");
    run(state, words, sigrok, [](std::vector<std::uint32_t>& w, const char* out, char* error) {
        return DecodeSPIVariable(w.data(), out, 0, static_cast<std::int32_t>(w.size()), kRateCode, 0, 1, 2, 3, 1, 1,
                                 1, 1, 1, 16, 8, nullptr, nullptr, error);
    });
}

// Without a clock every sample is a word of the output file.
void BM_DecodeParallelUnclocked(benchmark::State& state) {
    static auto words = parallelRecording(false);
    static const SigrokTimes sigrok =
        timeSigrok(words, "-P parallel:d0=0:d1=1:d2=2:d3=3:d4=4:d5=5:d6=6:d7=7 -A parallel");
    run(state, words, sigrok, [](std::vector<std::uint32_t>& w, const char* out, char* error) {
        return DecodeParallel(w.data(), out, 0, static_cast<std::int32_t>(w.size()), kRateCode, 0xFF, 0, 0, 1, 1, 1,
                              16, nullptr, nullptr, error);
    });
}

void BM_DecodeParallelClocked(benchmark::State& state) {
    static auto words = parallelRecording(true);
    static const SigrokTimes sigrok =
        timeSigrok(words, "-P parallel:clk=7:d0=0:d1=1:d2=2:d3=3:d4=4:d5=5:d6=6 -A parallel");
    run(state, words, sigrok, [](std::vector<std::uint32_t>& w, const char* out, char* error) {
        return DecodeParallel(w.data(), out, 0, static_cast<std::int32_t>(w.size()), kRateCode, 0x7F, 7, 1, 1, 1, 1,
                              16, nullptr, nullptr, error);
    });
}

BENCHMARK(BM_DecodeI2C)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeASYNC)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeASYNC16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePS2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePS2_1MHz)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeCAN)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode1Wire)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeSerial)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeI2S)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeSPI)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeSPIVariable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeParallelUnclocked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeParallelClocked)->Unit(benchmark::kMillisecond);

}  // namespace
