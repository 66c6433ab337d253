// The channel bit-order tables between the pod's wiring order and channel
// order. Pod byte 0 carries channels 0-7 and pod byte 1 channels 8-15, each
// in wiring order. Both tables are bit permutations; their inverses send
// channel-order values back to the pod.
//
// All four tables are zero at load. InitializeKQExtractor and InitializeKQPod
// build them, so an activity started before either has run sees zeros.
#pragma once

#include <cstdint>

namespace veltra {

struct ChannelMaps {
    std::uint8_t low[256];          // ChannelMapLow: pod byte 0 -> channel bits 0-7
    std::uint8_t high[256];         // ChannelMapHigh: pod byte 1 -> channel bits 8-15 (as bits 0-7)
    std::uint32_t inverseLow[256];  // inverseLow[low[v]] == v
    std::uint32_t inverseHigh[256];  // inverseHigh[high[v]] == v
};

extern ChannelMaps gChannelMaps;

void buildChannelMaps();

// A 16-bit value between channel order (bit k = channel k) and pod order: pod
// byte 0 is bits 0-7, pod byte 1 bits 8-15. Both drop bits above 15.

// Channel order to pod order.
inline std::uint32_t MapSignalOut(std::uint32_t v) {
    return gChannelMaps.inverseHigh[(v >> 8) & 0xFF] * 256 + gChannelMaps.inverseLow[v & 0xFF];
}

// Pod order to channel order.
inline std::uint32_t MapSignalIn(std::uint32_t p) {
    return static_cast<std::uint32_t>(gChannelMaps.high[(p >> 8) & 0xFF]) * 256 +
           gChannelMaps.low[p & 0xFF];
}

}  // namespace veltra
