#include "stream/stream_tables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "stream/copy_dwords.h"

namespace {

using veltra::findClockMode;
using veltra::rateDivider;
using veltra::StreamReader;

struct RateCase {
    std::uint32_t code;
    std::uint8_t divider;
    std::uint32_t hz;
};

class RateDividerTest : public ::testing::TestWithParam<RateCase> {};

TEST_P(RateDividerTest, CodeGivesDividerAndRate) {
    const RateCase c = GetParam();
    EXPECT_EQ(rateDivider(c.code), c.divider);
    EXPECT_EQ(veltra::sampleRateHz(rateDivider(c.code)), c.hz);
}

INSTANTIATE_TEST_SUITE_P(Table, RateDividerTest,
                         ::testing::Values(RateCase{17, 47, 1'000'000}, RateCase{27, 23, 2'000'000},
                                           RateCase{37, 15, 3'000'000}, RateCase{47, 11, 4'000'000},
                                           RateCase{67, 7, 6'000'000}, RateCase{87, 5, 8'000'000},
                                           RateCase{127, 3, 12'000'000},
                                           RateCase{167, 2, 16'000'000},
                                           RateCase{247, 1, 24'000'000},
                                           // Any other code runs at 24 MHz.
                                           RateCase{100, 1, 24'000'000}, RateCase{0, 1, 24'000'000},
                                           RateCase{16, 1, 24'000'000},
                                           RateCase{0xFFFFFFFFu, 1, 24'000'000}));

TEST(RateTable, UnknownCodeIsNotInTheTable) {
    EXPECT_EQ(veltra::findRate(100), nullptr);
    ASSERT_NE(veltra::findRate(87), nullptr);
    EXPECT_EQ(veltra::findRate(87)->divider, 5);
}

struct ModeCase {
    std::uint32_t mode;
    bool known;
    bool captureImage;
    bool stopNeedsStop;
    StreamReader reader;
};

class ClockModeTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ClockModeTest, ModeChoosesImageStopAndReader) {
    const ModeCase c = GetParam();
    const veltra::ClockModeEntry* e = findClockMode(c.mode);
    ASSERT_EQ(e != nullptr, c.known);
    if (!e) return;
    EXPECT_EQ(e->captureImage, c.captureImage);
    EXPECT_EQ(e->stopNeedsStop, c.stopNeedsStop);
    EXPECT_EQ(e->reader, c.reader);
}

constexpr auto kExt = StreamReader::External;
INSTANTIATE_TEST_SUITE_P(
    Table, ClockModeTest,
    ::testing::Values(ModeCase{0, false, false, false, kExt}, ModeCase{1, true, false, true, kExt},
                      ModeCase{2, true, true, false, StreamReader::Digital},
                      ModeCase{3, false, false, false, kExt}, ModeCase{4, true, false, true, kExt},
                      ModeCase{5, true, false, true, kExt}, ModeCase{6, true, false, true, kExt},
                      ModeCase{7, true, false, true, kExt}, ModeCase{8, true, false, true, kExt},
                      ModeCase{9, true, false, true, kExt},
                      ModeCase{10, false, false, false, kExt}));

TEST(CopyDwords, CopiesExactlyNWords) {
    std::vector<std::uint32_t> src(64), dst(64, 0xEEEEEEEEu);
    for (std::uint32_t i = 0; i < src.size(); ++i) src[i] = i * 0x01010101u;
    veltra::CopyDwords(src.data(), dst.data(), 17);
    for (std::uint32_t i = 0; i < 17; ++i) EXPECT_EQ(dst[i], src[i]);
    for (std::uint32_t i = 17; i < dst.size(); ++i) EXPECT_EQ(dst[i], 0xEEEEEEEEu);
    veltra::CopyDwords(src.data(), dst.data() + 40, 0);
    EXPECT_EQ(dst[40], 0xEEEEEEEEu);
}

}  // namespace
