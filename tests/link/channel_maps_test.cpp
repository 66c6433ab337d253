#include "link/channel_maps.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using veltra::buildChannelMaps;
using veltra::gChannelMaps;

TEST(ChannelMaps, KnownEntries) {
    buildChannelMaps();
    EXPECT_EQ(gChannelMaps.low[0x10], 0x01);
    EXPECT_EQ(gChannelMaps.low[0x08], 0x10);
    EXPECT_EQ(gChannelMaps.high[0x01], 0x08);
    EXPECT_EQ(gChannelMaps.high[0xFF], 0xFF);
    EXPECT_EQ(gChannelMaps.inverseLow[0x01], 0x10u);
}

// Where each pod wire lands, written out as literals (not derived from the
// driver's own table), so that two swapped channels in either byte fail.
struct WireCase {
    unsigned podBit;
    std::uint8_t low;   // channel bit of pod byte 0's wire
    std::uint8_t high;  // channel bit (8-15, as 0-7) of pod byte 1's wire
};

constexpr WireCase kWires[] = {
    {0, 0x80, 0x08}, {1, 0x40, 0x10}, {2, 0x20, 0x20}, {3, 0x10, 0x40},
    {4, 0x01, 0x80}, {5, 0x02, 0x04}, {6, 0x04, 0x02}, {7, 0x08, 0x01},
};

TEST(ChannelMaps, EachWireLandsOnItsChannelAndBack) {
    buildChannelMaps();
    for (const WireCase& w : kWires) {
        const unsigned pod = 1u << w.podBit;
        EXPECT_EQ(gChannelMaps.low[pod], w.low) << "low wire " << w.podBit;
        EXPECT_EQ(gChannelMaps.high[pod], w.high) << "high wire " << w.podBit;
        EXPECT_EQ(gChannelMaps.inverseLow[w.low], pod) << "low wire " << w.podBit;
        EXPECT_EQ(gChannelMaps.inverseHigh[w.high], pod) << "high wire " << w.podBit;
    }
}

// Every pod byte maps to the OR of its wires' channels.
TEST(ChannelMaps, EveryByteIsTheOrOfItsWires) {
    buildChannelMaps();
    for (unsigned v = 0; v < 256; ++v) {
        unsigned low = 0, high = 0;
        for (const WireCase& w : kWires) {
            if (v & (1u << w.podBit)) {
                low |= w.low;
                high |= w.high;
            }
        }
        ASSERT_EQ(gChannelMaps.low[v], low) << v;
        ASSERT_EQ(gChannelMaps.high[v], high) << v;
    }
}

TEST(ChannelMaps, InversesUndoEveryEntry) {
    buildChannelMaps();
    for (unsigned v = 0; v < 256; ++v) {
        EXPECT_EQ(gChannelMaps.inverseLow[gChannelMaps.low[v]], v);
        EXPECT_EQ(gChannelMaps.inverseHigh[gChannelMaps.high[v]], v);
    }
}

}  // namespace
