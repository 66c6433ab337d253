/*
 * Builds the pod-byte streams declared in usb_line_states.h, either from real UsbTraffic or from
 * sample patterns made directly. The traffic kinds share busyTraffic, which forces full load, runs
 * the generator past the wanted length, trims to exactly `samples` bytes and filters the sent
 * list. Changing the rate given to UsbTraffic while the bytes are still read as 24 MHz speeds the
 * bus up or slows it down. disturb overwrites line bits only after the packets were recorded, so
 * `sent` still describes the undisturbed traffic.
 */
#include "sim/usb_line_states.h"

#include <random>

namespace veltra::sim {
namespace {

constexpr double kPodRate = 24e6;
// Both line bits, 0x30, the only bits disturb and the pattern kinds touch.
constexpr std::uint8_t kLines = UsbBus::kDPlus | UsbBus::kDMinus;

// The first `samples` pod bytes of busy traffic, and the packets sent in
// them (those that begin before the last sample) in `sent`.
std::vector<std::uint8_t> busyTraffic(UsbTraffic& traffic, std::size_t samples,
                                      std::vector<UsbPacketRecord>* sent) {
    traffic.load = 1.0;
    // Running to (samples + 1) sample periods makes sure at least `samples` bytes exist, e.g. 1000
    // samples at 24 MHz runs to 1001 / 24e6 s, and the resize below cuts the rest.
    traffic.runUntil(static_cast<double>(samples + 1) / traffic.wave().sampleRate());
    std::vector<std::uint8_t> bytes = traffic.wave().podBytes();
    bytes.resize(samples);
    // Keeps a packet only if its first SYNC sample lies before the last kept sample, e.g. with
    // 1000 samples a packet at startSample 998 stays and one at 999 goes.
    if (sent) {
        sent->clear();
        for (const UsbPacketRecord& r : traffic.bus().sent())
            if (r.startSample + 1 < samples) sent->push_back(r);
    }
    return bytes;
}

// Busy traffic of one speed sampled at `rate`, taken as pod bytes at 24 MHz:
// at another rate than 24 MHz the bus runs that much faster or slower.
std::vector<std::uint8_t> trafficAt(UsbSpeed speed, double rate, std::size_t samples,
                                    std::uint64_t seed, std::vector<UsbPacketRecord>* sent) {
    // At 72 MHz each full-speed bit spans six samples, so read as 24 MHz the bus looks three times
    // slower; at 8 MHz it looks three times faster.
    UsbTraffic traffic(speed, rate, seed);
    return busyTraffic(traffic, samples, sent);
}

// Every `every`th sample's lines replaced by a random line state.
void disturb(std::vector<std::uint8_t>& bytes, std::size_t every, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    // Sample 0 is hit too; the other bits of each byte are kept, and bits 4-5 get SE0, D+ only, D-
    // only or SE1 with equal odds.
    for (std::size_t i = 0; i < bytes.size(); i += every)
        bytes[i] = static_cast<std::uint8_t>((bytes[i] & ~kLines) | ((rng() & 3u) << 4));
}

}  // namespace

std::vector<std::uint8_t> usbRealLineTraffic(const UsbRealLines& lines, std::size_t samples,
                                             std::uint64_t seed,
                                             std::vector<UsbPacketRecord>* sent) {
    UsbTraffic traffic(UsbSpeed::Full, kPodRate, seed);
    // setClock takes jitter in bit times, so seconds are scaled by the 12 Mbit/s full-speed rate,
    // e.g. 10 ns gives 0.12 bit times.
    traffic.bus().setClock(lines.offsetPpm, lines.jitterSeconds * 12e6, seed + 1);
    traffic.bus().setSkew(lines.skewSeconds);
    return busyTraffic(traffic, samples, sent);
}

const char* usbHostileLinesName(UsbHostileLines kind) {
    switch (kind) {
        case UsbHostileLines::RandomStates:
            return "RandomStates";
        case UsbHostileLines::SyncAndRandomBits:
            return "SyncAndRandomBits";
        case UsbHostileLines::ThirdRateDisturbed:
            return "ThirdRateDisturbed";
        case UsbHostileLines::TripleRate:
            return "TripleRate";
        case UsbHostileLines::EveryOtherDisturbed:
            return "EveryOtherDisturbed";
        case UsbHostileLines::LowSpeedTraffic:
            return "LowSpeedTraffic";
        case UsbHostileLines::Glitches:
            return "Glitches";
        case UsbHostileLines::GlitchesAndJ:
            return "GlitchesAndJ";
    }
    return "?";
}

std::vector<std::uint8_t> usbHostileLines(UsbHostileLines kind, std::size_t samples,
                                          std::uint64_t seed, std::vector<UsbPacketRecord>* sent) {
    switch (kind) {
        case UsbHostileLines::RandomStates: {
            std::vector<std::uint8_t> bytes(samples);
            std::mt19937_64 rng(seed);
            // Each 64-bit draw fills 32 samples, two bits apiece, shifted into the line bits.
            for (std::size_t i = 0; i < samples; i += 32) {
                std::uint64_t r = rng();
                for (std::size_t k = i; k < i + 32 && k < samples; ++k, r >>= 2)
                    bytes[k] = static_cast<std::uint8_t>((r & 3u) << 4);
            }
            return bytes;
        }
        case UsbHostileLines::SyncAndRandomBits: {
            Waveform wave(kPodRate, 0);
            UsbBus bus(wave, UsbSpeed::Full);
            std::mt19937_64 rng(seed);
            std::vector<std::uint8_t> bits(8 + 8'950);
            // Whole bursts are added until the waveform passes samples + 1 sample periods, so the
            // resize below never has to grow the buffer.
            while (wave.now() * kPodRate < static_cast<double>(samples + 1)) {
                bus.idle(4);
                // The SYNC's bits before NRZI, then random ones, unstuffed.
                for (std::size_t k = 0; k < bits.size(); ++k)
                    bits[k] = k < 8 ? (k == 7) : static_cast<std::uint8_t>(rng() & 1u);
                // Without stuffing the random bits may hold runs of seven or more 1s, which a
                // stuffing check must catch.
                bus.lineBits(bits, false, true);
            }
            std::vector<std::uint8_t> bytes = wave.podBytes();
            bytes.resize(samples);
            return bytes;
        }
        case UsbHostileLines::ThirdRateDisturbed: {
            auto bytes = trafficAt(UsbSpeed::Full, kPodRate * 3, samples, seed, sent);
            // Every fifth sample replaced, starting with sample 0.
            disturb(bytes, 5, seed + 1);
            return bytes;
        }
        case UsbHostileLines::TripleRate:
            return trafficAt(UsbSpeed::Full, kPodRate / 3, samples, seed, sent);
        case UsbHostileLines::EveryOtherDisturbed: {
            auto bytes = trafficAt(UsbSpeed::Full, kPodRate, samples, seed, sent);
            disturb(bytes, 2, seed + 1);
            return bytes;
        }
        case UsbHostileLines::LowSpeedTraffic:
            return trafficAt(UsbSpeed::Low, kPodRate, samples, seed, sent);
        case UsbHostileLines::Glitches: {
            std::vector<std::uint8_t> bytes(samples);
            // Even samples SE1, odd samples SE0.
            for (std::size_t i = 0; i < samples; ++i) bytes[i] = i % 2 ? 0x00 : kLines;
            return bytes;
        }
        case UsbHostileLines::GlitchesAndJ: {
            // kDPlus alone is full-speed J.
            constexpr std::uint8_t kTurns[] = {0x00, kLines, UsbBus::kDPlus, kLines};
            std::vector<std::uint8_t> bytes(samples);
            for (std::size_t i = 0; i < samples; ++i) bytes[i] = kTurns[i % 4];
            return bytes;
        }
    }
    return {};
}

}  // namespace veltra::sim
