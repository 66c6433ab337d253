// The pod's wiring, written out for tests as an oracle independent of the
// driver's tables: pod byte 0 bit b carries channel bit kLowBit[b]
// (channels 0-7), pod byte 1 bit b carries kHighBit[b] of channels 8-15.
#pragma once

#include <cstdint>

namespace veltra::test {

inline constexpr std::uint8_t kLowBit[8] = {0x80, 0x40, 0x20, 0x10, 0x01, 0x02, 0x04, 0x08};
inline constexpr std::uint8_t kHighBit[8] = {0x08, 0x10, 0x20, 0x40, 0x80, 0x04, 0x02, 0x01};

// The 16-bit channel-order value of the pod bytes b0, b1.
inline std::uint32_t channelOrder(std::uint8_t b0, std::uint8_t b1) {
    std::uint32_t s = 0;
    for (int b = 0; b < 8; ++b) {
        if (b0 & (1 << b)) s |= kLowBit[b];
        if (b1 & (1 << b)) s |= static_cast<std::uint32_t>(kHighBit[b]) << 8;
    }
    return s;
}

// The pod-order value (byte 0 in bits 0-7, byte 1 in bits 8-15) of the
// channel-order value v (bits above 15 dropped).
inline std::uint32_t podOrder(std::uint32_t v) {
    std::uint32_t p = 0;
    for (int b = 0; b < 8; ++b) {
        if (v & kLowBit[b]) p |= 1u << b;
        if ((v >> 8) & kHighBit[b]) p |= 1u << (8 + b);
    }
    return p;
}

}  // namespace veltra::test
