#include "link/channel_maps.h"

#include <gtest/gtest.h>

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

TEST(ChannelMaps, InversesUndoEveryEntry) {
    buildChannelMaps();
    for (unsigned v = 0; v < 256; ++v) {
        EXPECT_EQ(gChannelMaps.inverseLow[gChannelMaps.low[v]], v);
        EXPECT_EQ(gChannelMaps.inverseHigh[gChannelMaps.high[v]], v);
    }
}

}  // namespace
