/*
 * Checks the streaming lookup tables: every kRateTable code gives its own divider and sample rate,
 * and the listed codes outside it give divider 1 and 24 MHz. A parameterised suite pins, for clock
 * modes 0 to 10, whether findClockMode finds an entry and which image, stop and reader it chooses.
 * CopyDwords is checked to write exactly the requested count of 32-bit words.
 */
#include "stream/stream_tables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "stream/copy_dwords.h"

namespace {

using veltra::findClockMode;
using veltra::rateDivider;
using veltra::StreamReader;

// The GO command's divider is the table's (its rows are pinned in the
// RateCode table's own test); any other code runs at 24 MHz.
TEST(RateDivider, TableCodesGiveTheirDividerAndAnyOtherCode24MHz) {
    for (const veltra::RateEntry& e : veltra::kRateTable) {
        EXPECT_EQ(rateDivider(e.rateCode), e.divider) << e.rateCode;
        EXPECT_EQ(veltra::sampleRateHz(rateDivider(e.rateCode)), e.hz) << e.rateCode;
    }
    // These codes must be absent from kRateTable; each must fall back to divider 1, which
    // sampleRateHz turns into 24 MHz.
    for (std::uint32_t code : {0u, 16u, 18u, 100u, 250u, 0xFFFFFFFFu}) {
        EXPECT_EQ(rateDivider(code), 1) << code;
        EXPECT_EQ(veltra::sampleRateHz(rateDivider(code)), 24'000'000u) << code;
    }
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
    // An unknown mode must give nullptr, and the early return keeps the field checks from
    // dereferencing it.
    ASSERT_EQ(e != nullptr, c.known);
    if (!e) return;
    EXPECT_EQ(e->captureImage, c.captureImage);
    EXPECT_EQ(e->stopNeedsStop, c.stopNeedsStop);
    EXPECT_EQ(e->reader, c.reader);
}

constexpr auto kExt = StreamReader::External;
// Modes 0, 3 and 10 expect no entry. Mode 2 alone captures an image and uses the Digital reader
// without a stop; the other known modes need a stop and use the External reader.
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
    // The 0xEEEEEEEE fill marks words the copy must leave alone, and each src word differs, so a
    // shifted copy would show.
    std::vector<std::uint32_t> src(64), dst(64, 0xEEEEEEEEu);
    for (std::uint32_t i = 0; i < src.size(); ++i) src[i] = i * 0x01010101u;
    veltra::CopyDwords(src.data(), dst.data(), 17);
    for (std::uint32_t i = 0; i < 17; ++i) EXPECT_EQ(dst[i], src[i]);
    for (std::uint32_t i = 17; i < dst.size(); ++i) EXPECT_EQ(dst[i], 0xEEEEEEEEu);
    // A count of zero must write nothing; dst[40] still holds the marker to prove it.
    veltra::CopyDwords(src.data(), dst.data() + 40, 0);
    EXPECT_EQ(dst[40], 0xEEEEEEEEu);
}

}  // namespace
