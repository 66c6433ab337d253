// The RateCode table that every start and every time stamp reads: the nine
// codes with their rates and dividers, against the tests' one pinned copy of
// them; every other code (250 among them, which a code / 10 MHz formula would
// take for 25 MHz) is no rate of a recording, and a start runs it at the
// pod's fallback rate.
#include "rate_code.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "rate_codes.h"

namespace {

using namespace veltra;
using veltra::test::pinnedHz;

TEST(RateCode, NineCodesHaveTheirRateAndDividerAndNoOtherCodeIsARate) {
    std::size_t known = 0;
    for (std::uint32_t code = 0; code <= 1000; ++code) {
        const double hz = pinnedHz(code);
        EXPECT_EQ(isRateCode(code), hz != 0) << code;
        EXPECT_EQ(rateHz(code), static_cast<std::uint32_t>(hz)) << code;
        if (const RateEntry* e = findRate(code)) {
            ++known;
            ASSERT_NE(hz, 0) << code;
            EXPECT_EQ(e->divider, 48e6 / hz - 1) << code;
        }
    }
    EXPECT_EQ(known, std::size(veltra::test::kPinnedRates));
    // Negative codes from a caller's signed argument arrive as large values.
    for (std::uint32_t code : {0x80000000u + 247, 0xFFFFFFFFu, 0x100u + 17})
        EXPECT_FALSE(isRateCode(code)) << code;
}

// A start runs a code of the table at its rate, any other at the fallback:
// 24 MHz (divider 1) where the pod samples, 16 MHz (divider 2) where the
// generator plays.
TEST(RateCode, StartsRunAnyOtherCodeAtTheFallbackRate) {
    for (const veltra::test::PinnedRate& r : veltra::test::kPinnedRates) {
        EXPECT_EQ(samplingRate(r.code).hz, r.hz) << r.code;
        EXPECT_EQ(generatorRate(r.code).hz, r.hz) << r.code;
    }
    for (std::uint32_t code : veltra::test::kNoRateCodes) {
        EXPECT_EQ(samplingRate(code).hz, veltra::test::kFallbackSamplingHz) << code;
        EXPECT_EQ(samplingRate(code).divider, 1) << code;
        EXPECT_EQ(generatorRate(code).hz, veltra::test::kFallbackGeneratorHz) << code;
        EXPECT_EQ(generatorRate(code).divider, 2) << code;
    }
}

}  // namespace
