// DecodeUSB and USBDecode over whole recordings of full-speed lines (D+ on
// channel 4 and D- on channel 5). Counters (decoder_bench.h):
//   s_per_M_samples  CPU seconds per million samples (target: no line state,
//                    at any rate code, above 0.1)
//   x_sigrok         sigrok-cli's usb_signalling and usb_packet decoders on
//                    the same samples over ours (target on real lines: 50 or
//                    more), and x_sigrok_net without its start-up.
// Rows: busy random traffic; traffic on real lines (clock offset, skew,
// jitter); the two real recordings repeated; and the hostile line states of
// sim/usb_line_states.h, which carry no full-speed traffic, at 24 MHz
// (rate code 247) and taken as 16 MHz samples (rate code 167).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../common/usb_recording.h"
#include "decoder_bench.h"
#include "sim/usb.h"
#include "sim/usb_line_states.h"
#include "veltra.h"

namespace {

using veltra::sim::UsbHostileLines;

// At 24 MHz a full-speed bit (12 Mbit/s) is 2 samples. The hostile rows also decode the same
// samples as if taken at 16 MHz.
constexpr double kRate = 24e6;
// 4 Mi = 4,194,304 samples, about 0.175 s at 24 MHz.
constexpr std::size_t kSamples = 4u * 1024u * 1024u;
// These are the same channels as dp=4 and dm=5 in kSigrokDecoder.
constexpr int kDp = 4, kDm = 5;
const std::string kSigrokDecoder =
    "-P usb_signalling:signalling=full-speed:dp=4:dm=5,usb_packet:signalling=full-speed -A "
    "usb_packet";

// Each byte is widened to a 32-bit word, so only channels 0-7 can be set in these recordings.
std::vector<std::uint32_t> wordsOf(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

std::vector<std::uint32_t> busyTraffic() {
    // 1u << kDp = 0x10 and 1u << kDm = 0x20 are the D+ and D- bit masks.
    veltra::sim::UsbTraffic traffic(veltra::sim::UsbSpeed::Full, kRate, 5, 1u << kDp, 1u << kDm);
    traffic.load = 0.5;
    // The traffic runs 100 µs (2,400 samples) past kSamples, so the resize below always has enough
    // to cut.
    traffic.runUntil(static_cast<double>(kSamples) / kRate + 1e-4);
    auto w = traffic.wave().words();
    w.resize(kSamples);
    return w;
}

std::vector<std::uint32_t> realLines() {
    veltra::sim::UsbRealLines lines;
    lines.offsetPpm = 540;
    // The skew is 0.15 of a sample period, 6.25 ns at 24 MHz.
    lines.skewSeconds = 0.15 / kRate;
    lines.jitterSeconds = 15e-9;
    return wordsOf(veltra::sim::usbRealLineTraffic(lines, kSamples, 5));
}

// Each recording is made once and kept, with sigrok-cli's time when asked.
struct Recording {
    std::vector<std::uint32_t> words;
    // It stays default-constructed for recordings kept without sigrok.
    veltra::bench::SigrokTimes sigrok;
};

template <typename Make>
Recording& kept(const std::string& key, Make make, bool withSigrok) {
    // One map holds every key. A std::map's elements do not move on insertion, so references
    // returned earlier stay valid as more recordings are added.
    static std::map<std::string, Recording> recordings;
    auto it = recordings.find(key);
    // The recording is made, and sigrok timed, only on the first request for a key. The DecodeUSB
    // and USBDecode rows of a pair therefore share both.
    if (it == recordings.end()) {
        Recording r;
        r.words = make();
        // The empty recording idles in J: D+ (channel 4) high.
        if (withSigrok)
            r.sigrok = veltra::bench::timeSigrok(r.words, kRate, kSigrokDecoder, 8, '\x10');
        it = recordings.emplace(key, std::move(r)).first;
    }
    return it->second;
}

void decodeUSB(benchmark::State& state, Recording& r, std::int32_t rateCode) {
    veltra::bench::runDecoder(
        state, r.words, r.sigrok,
        [rateCode](std::vector<std::uint32_t>& w, const char* out, char* error) {
            const auto n = static_cast<std::int32_t>(w.size());
            // n is passed twice, as is 999. rateCode comes from the caller: 247, except on hostile
            // rows.
            return DecodeUSB(w.data(), out, 0, n, n, 999, 999, kDp, kDm, 1, rateCode, 1, 1, 1, 1,
                             nullptr, nullptr, error);
        });
}

void usbDecode(benchmark::State& state, Recording& r, std::int32_t rateCode) {
    // Each word's low eight bits are kept, which hold channels kDp and kDm.
    std::vector<std::uint8_t> bytes(r.words.size());
    for (std::size_t i = 0; i < r.words.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(r.words[i]);
    // A 1 MiB work array is passed to USBDecode together with its size.
    std::vector<std::uint8_t> array(1u << 20);
    // usb.txt goes to the current folder: a temporary one.
    const auto saved = std::filesystem::current_path();
    const std::filesystem::path dir = veltra::bench::tempPath("usb_dir");
    std::filesystem::create_directories(dir);
    // The current folder is process-wide, so it is restored after the loop, before the folder is
    // removed.
    std::filesystem::current_path(dir);
    const auto n = static_cast<std::int32_t>(bytes.size());
    double seconds = 0;
    for (auto _ : state) {
        // Only USBDecode's thread CPU time is summed, which leaves the loop bookkeeping out.
        const double t0 = veltra::bench::threadCpuSeconds();
        benchmark::DoNotOptimize(USBDecode(bytes.data(), n, 999, 999, array.data(),
                                           static_cast<std::int32_t>(array.size()), 0, n, kDp, kDm,
                                           1, rateCode, 1));
        seconds += veltra::bench::threadCpuSeconds() - t0;
    }
    std::filesystem::current_path(saved);
    std::filesystem::remove_all(dir);
    // The byte count is reported as the number of samples.
    veltra::bench::reportDecoder(state, seconds, bytes.size(), r.sigrok);
}

Recording& busy() {
    return kept("busy", busyTraffic, true);
}
Recording& real() {
    return kept("real", realLines, true);
}
Recording& recorded(const char* name) {
    return kept(
        name, [name] { return wordsOf(veltra::bench::RepeatedUsbRecording(name, kSamples)); },
        true);
}
// Hostile lines are kept without sigrok timing, and the key is the kind's name only. The 247 and
// 167 rows therefore decode one shared recording.
Recording& hostile(UsbHostileLines kind) {
    return kept(
        veltra::sim::usbHostileLinesName(kind),
        [kind] { return wordsOf(veltra::sim::usbHostileLines(kind, kSamples, 42)); }, false);
}

void BM_DecodeUSB(benchmark::State& s) {
    decodeUSB(s, busy(), 247);
}
void BM_USBDecode(benchmark::State& s) {
    usbDecode(s, busy(), 247);
}
void BM_DecodeUSBRealLines(benchmark::State& s) {
    decodeUSB(s, real(), 247);
}
void BM_USBDecodeRealLines(benchmark::State& s) {
    usbDecode(s, real(), 247);
}
void BM_DecodeUSBRecording(benchmark::State& s, const char* name) {
    decodeUSB(s, recorded(name), 247);
}
void BM_USBDecodeRecording(benchmark::State& s, const char* name) {
    usbDecode(s, recorded(name), 247);
}
void BM_DecodeUSBHostile(benchmark::State& s, UsbHostileLines kind) {
    // range(0) is the row's rate code, 247 or 167, from the Arg list in VELTRA_HOSTILE.
    decodeUSB(s, hostile(kind), static_cast<std::int32_t>(s.range(0)));
}
void BM_USBDecodeHostile(benchmark::State& s, UsbHostileLines kind) {
    usbDecode(s, hostile(kind), static_cast<std::int32_t>(s.range(0)));
}

BENCHMARK(BM_DecodeUSB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_USBDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeUSBRealLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_USBDecodeRealLines)->Unit(benchmark::kMillisecond);
// The string names the recording and is also its key in kept.
BENCHMARK_CAPTURE(BM_DecodeUSBRecording, cp2102, "cp2102-setup-fs")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_USBDecodeRecording, cp2102, "cp2102-setup-fs")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeUSBRecording, failed_setup, "failed-setup-fs")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_USBDecodeRecording, failed_setup, "failed-setup-fs")
    ->Unit(benchmark::kMillisecond);

// Each use registers both decoders, each with rate codes 247 and 167. That is four rows per kind,
// 32 for the eight kinds below.
#define VELTRA_HOSTILE(name, kind)                     \
    BENCHMARK_CAPTURE(BM_DecodeUSBHostile, name, kind) \
        ->ArgName("rate_code")                         \
        ->Arg(247)                                     \
        ->Arg(167)                                     \
        ->Unit(benchmark::kMillisecond);               \
    BENCHMARK_CAPTURE(BM_USBDecodeHostile, name, kind) \
        ->ArgName("rate_code")                         \
        ->Arg(247)                                     \
        ->Arg(167)                                     \
        ->Unit(benchmark::kMillisecond)
VELTRA_HOSTILE(random_states, UsbHostileLines::RandomStates);
VELTRA_HOSTILE(sync_random_bits, UsbHostileLines::SyncAndRandomBits);
VELTRA_HOSTILE(third_rate_disturbed, UsbHostileLines::ThirdRateDisturbed);
VELTRA_HOSTILE(triple_rate, UsbHostileLines::TripleRate);
VELTRA_HOSTILE(every_other_disturbed, UsbHostileLines::EveryOtherDisturbed);
VELTRA_HOSTILE(low_speed_traffic, UsbHostileLines::LowSpeedTraffic);
VELTRA_HOSTILE(glitches, UsbHostileLines::Glitches);
VELTRA_HOSTILE(glitches_and_j, UsbHostileLines::GlitchesAndJ);

}  // namespace
