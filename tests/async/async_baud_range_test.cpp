// The Async tab refuses a baud rate before anything starts, by the range that
// it names; that range must be exactly what the plug-in follows for every
// format the tab offers (two lines, TX and RX).
#include <gtest/gtest.h>

#include <cstdint>

#include "async_live_decoder.h"
#include "can_live_decoder.h"
#include "logic/bus_tabs.h"

namespace veltra::async {
namespace {

bool everyTabFormatFits(std::uint32_t baud) {
    for (std::uint32_t bits = 5; bits <= 8; ++bits) {
        for (std::uint32_t parity = 0; parity <= 4; ++parity) {
            for (std::uint32_t stop = 2; stop <= 4; ++stop) {
                if (!BaudFollowed(baud) ||
                    !FormatFits({baud, bits, parity, stop}, RateForBaud(baud).sampleRate, 2))
                    return false;
            }
        }
    }
    return true;
}

TEST(TabRanges, AsyncBaudRangeIsWhatThePlugInFollows) {
    EXPECT_TRUE(everyTabFormatFits(frontend::kAsyncMinBaud));
    EXPECT_FALSE(everyTabFormatFits(frontend::kAsyncMinBaud - 1));
    EXPECT_TRUE(everyTabFormatFits(frontend::kAsyncMaxBaud));
    EXPECT_FALSE(everyTabFormatFits(frontend::kAsyncMaxBaud + 1));
    EXPECT_FALSE(everyTabFormatFits(0));
    EXPECT_FALSE(everyTabFormatFits(0xFFFFFFFF));
}

TEST(TabRanges, CanBitRateRangeIsWhatThePlugInFollows) {
    EXPECT_TRUE(can::BitRateUsable(frontend::kCanMinBitRate));
    EXPECT_FALSE(can::BitRateUsable(frontend::kCanMinBitRate - 1));
    EXPECT_TRUE(can::BitRateUsable(frontend::kCanMaxBitRate));
    EXPECT_FALSE(can::BitRateUsable(frontend::kCanMaxBitRate + 1));
}

}  // namespace
}  // namespace veltra::async
