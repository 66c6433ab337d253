/*
 * Builds the four channel-order tables, zeroed at load, from the pod's per-bit channel masks. Each
 * forward entry ORs the masks of its set bits, and each inverse is then filled from the forward
 * results.
 */
#include "link/channel_maps.h"

#include "pod_channel_order.h"

namespace veltra {

ChannelMaps gChannelMaps{};

void buildChannelMaps() {
    for (unsigned v = 0; v < 256; ++v) {
        std::uint8_t low = 0;
        std::uint8_t high = 0;
        for (unsigned bit = 0; bit < 8; ++bit) {
            // For example, v = 5 sets bits 0 and 2, so it ORs in the masks of those two bits.
            if (v & (1u << bit)) {
                low |= kPodLowBitChannel[bit];
                high |= kPodHighBitChannel[bit];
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
