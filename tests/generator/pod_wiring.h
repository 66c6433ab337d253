// The pod's wiring written out once more, straight from the bit table, so the
// generator tests check the driver's pod bytes against a reference of their
// own, and turn the bytes a simulated pod played back into samples.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace veltra::gentest {

// Channel bit that each pod wiring bit carries, for pod byte 0 and pod byte 1.
inline constexpr std::uint8_t kLowChannel[8] = {0x80, 0x40, 0x20, 0x10, 0x01, 0x02, 0x04, 0x08};
inline constexpr std::uint8_t kHighChannel[8] = {0x08, 0x10, 0x20, 0x40, 0x80, 0x04, 0x02, 0x01};

// Pod byte -> channel bits.
inline std::uint8_t channels(std::uint8_t pod, const std::uint8_t (&table)[8]) {
    std::uint8_t c = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (pod & (1u << bit)) c |= table[bit];
    return c;
}
inline std::uint8_t lowChannels(std::uint8_t pod) {
    return channels(pod, kLowChannel);
}
inline std::uint8_t highChannels(std::uint8_t pod) {
    return channels(pod, kHighChannel);
}

// Channel bits -> the pod byte that carries them.
inline std::uint8_t podByte(std::uint8_t ch, const std::uint8_t (&table)[8]) {
    std::uint8_t v = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (ch & table[bit]) v |= static_cast<std::uint8_t>(1u << bit);
    return v;
}
inline std::uint8_t lowPod(std::uint8_t ch) {
    return podByte(ch, kLowChannel);
}
inline std::uint8_t highPod(std::uint8_t ch) {
    return podByte(ch, kHighChannel);
}

// The 8- or 16-channel samples that played pod bytes show, in order: one
// byte a sample at width 8, pod byte 0 then pod byte 1 at width 16.
inline std::vector<std::uint16_t> pinSamples(const std::vector<std::uint8_t>& played,
                                             unsigned width) {
    std::vector<std::uint16_t> out;
    if (width == 8) {
        for (std::uint8_t b : played) out.push_back(lowChannels(b));
    } else {
        for (std::size_t i = 0; i + 1 < played.size(); i += 2)
            out.push_back(static_cast<std::uint16_t>(lowChannels(played[i]) |
                                                     highChannels(played[i + 1]) << 8));
    }
    return out;
}

// The samples a pattern stands for, masked to the width: a SampleWord per
// sample in the plain form, two samples a word (high half first) in the SG
// form.
inline std::vector<std::uint16_t> patternSamples(const std::vector<std::uint32_t>& words,
                                                 unsigned width, bool sg) {
    const std::uint32_t mask = width == 8 ? 0xFF : 0xFFFF;
    std::vector<std::uint16_t> out;
    for (std::uint32_t w : words) {
        if (sg) out.push_back(static_cast<std::uint16_t>((w >> 16) & mask));
        out.push_back(static_cast<std::uint16_t>(w & mask));
    }
    return out;
}

}  // namespace veltra::gentest
