// Where the pod's wiring puts each channel: the bit order of a raw pod byte
// against channel order (bit k = channel k). Streams in the pod's own clock
// mode hand out raw pod bytes; those in an external clock mode hand out
// bytes already turned into channel order (ChannelMapLow). A plug-in whose
// masks are raw pod bits (the WireMask of each lead) turns them with
// podByteToChannels when it streams in channel order.
#pragma once

#include <cstdint>

namespace veltra {

// The channel bit that each bit of pod byte 0 carries (channels 0-7), and of
// pod byte 1 (channels 8-15, as bits 0-7).
inline constexpr std::uint8_t kPodLowBitChannel[8] = {0x80, 0x40, 0x20, 0x10,
                                                      0x01, 0x02, 0x04, 0x08};
inline constexpr std::uint8_t kPodHighBitChannel[8] = {0x08, 0x10, 0x20, 0x40,
                                                       0x80, 0x04, 0x02, 0x01};

// A byte of pod byte 0's bits in channel order.
constexpr std::uint8_t podByteToChannels(std::uint8_t pod) {
    std::uint8_t channels = 0;
    for (unsigned bit = 0; bit < 8; ++bit) {
        if (pod & (1u << bit)) channels |= kPodLowBitChannel[bit];
    }
    return channels;
}

}  // namespace veltra
