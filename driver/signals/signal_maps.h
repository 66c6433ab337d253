// Signal values between channel order (bit k = channel k) and the pod's
// wiring order, through the channel tables (link/channel_maps.h). A 16-bit
// value is two pod bytes: bits 0-7 carry channels 0-7, bits 8-15 channels
// 8-15. Addresses are remapped like values.
#pragma once

#include <cstdint>

#include "link/channel_maps.h"

namespace veltra {

// Channel order to pod order; bits above 15 are dropped.
inline std::uint32_t MapSignalOut(std::uint32_t v) {
    return gChannelMaps.inverseHigh[(v >> 8) & 0xFF] * 256 + gChannelMaps.inverseLow[v & 0xFF];
}

// Pod order to channel order.
inline std::uint32_t MapSignalIn(std::uint32_t p) {
    return static_cast<std::uint32_t>(gChannelMaps.high[(p >> 8) & 0xFF]) * 256 +
           gChannelMaps.low[p & 0xFF];
}

}  // namespace veltra
