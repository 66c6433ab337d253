// DecodeUSB and USBDecode on a long full-speed recording (busy random
// traffic at 24 MHz, D+ on channel 4 and D- on channel 5): samples decoded
// per second, and the speed against sigrok-cli's usb_signalling and
// usb_packet decoders on the same recording (counters: decoder_bench.h).
// sigrok-cli runs once per benchmark.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "decoder_bench.h"
#include "sim/usb.h"
#include "veltra.h"

namespace {

constexpr double kRate = 24e6;
constexpr std::int32_t kRateCode = 247;
constexpr std::size_t kSamples = 4u * 1024u * 1024u;
constexpr int kDp = 4, kDm = 5;
const std::string kSigrokDecoder =
    "-P usb_signalling:signalling=full-speed:dp=4:dm=5,usb_packet:signalling=full-speed -A "
    "usb_packet";

std::vector<std::uint32_t>& recording() {
    static std::vector<std::uint32_t> words = [] {
        veltra::sim::UsbTraffic traffic(veltra::sim::UsbSpeed::Full, kRate, 5, 1u << kDp,
                                        1u << kDm);
        traffic.load = 0.5;
        traffic.runUntil(static_cast<double>(kSamples) / kRate + 1e-4);
        auto w = traffic.wave().words();
        w.resize(kSamples);
        return w;
    }();
    return words;
}

// The empty recording idles in J: D+ (channel 4) high.
const veltra::bench::SigrokTimes& sigrokTimes() {
    static const veltra::bench::SigrokTimes times =
        veltra::bench::timeSigrok(recording(), kRate, kSigrokDecoder, 8, '\x10');
    return times;
}

void BM_DecodeUSB(benchmark::State& state) {
    veltra::bench::runDecoder(state, recording(), sigrokTimes(),
                              [](std::vector<std::uint32_t>& w, const char* out, char* error) {
                                  const auto n = static_cast<std::int32_t>(w.size());
                                  return DecodeUSB(w.data(), out, 0, n, n, 999, 999, kDp, kDm, 1,
                                                   kRateCode, 1, 1, 1, 1, nullptr, nullptr, error);
                              });
}

void BM_USBDecode(benchmark::State& state) {
    auto& words = recording();
    const auto& sigrok = sigrokTimes();
    std::vector<std::uint8_t> bytes(words.size());
    for (std::size_t i = 0; i < words.size(); ++i) bytes[i] = static_cast<std::uint8_t>(words[i]);
    std::vector<std::uint8_t> array(1u << 20);
    // usb.txt goes to the current folder: a temporary one.
    const auto saved = std::filesystem::current_path();
    const std::filesystem::path dir = veltra::bench::tempPath("usb_dir");
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    const auto n = static_cast<std::int32_t>(bytes.size());
    double seconds = 0;
    for (auto _ : state) {
        const double t0 = veltra::bench::threadCpuSeconds();
        benchmark::DoNotOptimize(USBDecode(bytes.data(), n, 999, 999, array.data(),
                                           static_cast<std::int32_t>(array.size()), 0, n, kDp, kDm,
                                           1, kRateCode, 1));
        seconds += veltra::bench::threadCpuSeconds() - t0;
    }
    std::filesystem::current_path(saved);
    std::filesystem::remove_all(dir);
    veltra::bench::reportDecoder(state, seconds, bytes.size(), sigrok);
}

BENCHMARK(BM_DecodeUSB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_USBDecode)->Unit(benchmark::kMillisecond);

}  // namespace
