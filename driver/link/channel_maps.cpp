#include "link/channel_maps.h"

namespace veltra {

ChannelMaps gChannelMaps{};

namespace {
// Channel bit that each pod wiring bit lands on, for each pod byte.
constexpr std::uint8_t kLowBitValue[8] = {0x80, 0x40, 0x20, 0x10, 0x01, 0x02, 0x04, 0x08};
constexpr std::uint8_t kHighBitValue[8] = {0x08, 0x10, 0x20, 0x40, 0x80, 0x04, 0x02, 0x01};
}  // namespace

void buildChannelMaps() {
    for (unsigned v = 0; v < 256; ++v) {
        std::uint8_t low = 0;
        std::uint8_t high = 0;
        for (unsigned bit = 0; bit < 8; ++bit) {
            if (v & (1u << bit)) {
                low |= kLowBitValue[bit];
                high |= kHighBitValue[bit];
            }
        }
        gChannelMaps.low[v] = low;
        gChannelMaps.high[v] = high;
    }
    for (unsigned v = 0; v < 256; ++v) {
        gChannelMaps.inverseLow[gChannelMaps.low[v]] = v;
        gChannelMaps.inverseHigh[gChannelMaps.high[v]] = v;
    }
}

}  // namespace veltra
