// Line states of the two USB data lines that decoders meet besides clean
// traffic, as pod bytes at 24 MHz (D+ 0x10, D- 0x20): traffic as real
// transceivers drive it (a bus clock off nominal, D+ and D- crossing apart,
// jittered edges), and hostile states that carry no full-speed traffic at
// all (probes on the wrong wires or floating, the wrong speed chosen, noise).
// Benches measure the decoders on them; tests check that they give the
// packets they really hold and nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/usb.h"

namespace veltra::sim {

// Full-speed traffic as a real transceiver drives it, at 24 MHz.
struct UsbRealLines {
    double offsetPpm = 0;
    // D+ against D-; at 24 MHz a skew of s gives a one-sample SE0 or SE1 at
    // the share s x 24e6 of the J/K changes.
    double skewSeconds = 0;
    // Peak per-edge jitter.
    double jitterSeconds = 0;
};

// Busy full-speed traffic on such lines: `samples` pod bytes, and the
// packets sent in them (those that end before the last sample) in `sent`.
std::vector<std::uint8_t> usbRealLineTraffic(const UsbRealLines& lines, std::size_t samples,
                                             std::uint64_t seed,
                                             std::vector<UsbPacketRecord>* sent = nullptr);

enum class UsbHostileLines {
    RandomStates,         // J, K, SE0 or SE1 at random in every sample
    SyncAndRandomBits,    // SYNC, 8,950 random bits and an end of packet, repeated
    ThirdRateDisturbed,   // full-speed traffic at a third of the rate, one sample in five disturbed
    TripleRate,           // full-speed traffic at three times the rate
    EveryOtherDisturbed,  // full-speed traffic with every other sample disturbed
    LowSpeedTraffic,      // a low-speed device's traffic (read as full speed)
    Glitches,             // SE1 and SE0 by turns, a sample each
    GlitchesAndJ,         // SE0, SE1, J and SE1 by turns, a sample each
};
inline constexpr UsbHostileLines kAllUsbHostileLines[] = {
    UsbHostileLines::RandomStates,
    UsbHostileLines::SyncAndRandomBits,
    UsbHostileLines::ThirdRateDisturbed,
    UsbHostileLines::TripleRate,
    UsbHostileLines::EveryOtherDisturbed,
    UsbHostileLines::LowSpeedTraffic,
    UsbHostileLines::Glitches,
    UsbHostileLines::GlitchesAndJ,
};
const char* usbHostileLinesName(UsbHostileLines kind);

// `samples` pod bytes of that line state, as a pod at 24 MHz samples it. The
// packets of the traffic under it (none for noise) go to `sent`.
std::vector<std::uint8_t> usbHostileLines(UsbHostileLines kind, std::size_t samples,
                                          std::uint64_t seed,
                                          std::vector<UsbPacketRecord>* sent = nullptr);

}  // namespace veltra::sim
