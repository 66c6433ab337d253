// The RateCode table that every start and every time stamp reads: the nine
// codes with their rates and dividers pinned by value, and every other code
// (250 among them, which a code / 10 MHz formula would take for 25 MHz) no
// rate at all.
#include "rate_code.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using namespace veltra;

struct Row {
    std::uint32_t code;
    std::uint32_t hz;
    std::uint8_t divider;
};
constexpr Row kPinned[] = {{17, 1'000'000, 47},  {27, 2'000'000, 23},  {37, 3'000'000, 15},
                           {47, 4'000'000, 11},  {67, 6'000'000, 7},   {87, 8'000'000, 5},
                           {127, 12'000'000, 3}, {167, 16'000'000, 2}, {247, 24'000'000, 1}};

const Row* pinned(std::uint32_t code) {
    for (const Row& r : kPinned)
        if (r.code == code) return &r;
    return nullptr;
}

TEST(RateCode, NineCodesHaveTheirRateAndDividerAndNoOtherCodeIsARate) {
    std::size_t known = 0;
    for (std::uint32_t code = 0; code <= 1000; ++code) {
        const Row* want = pinned(code);
        EXPECT_EQ(isRateCode(code), want != nullptr) << code;
        EXPECT_EQ(rateHz(code), want ? want->hz : 0u) << code;
        if (const RateEntry* e = findRate(code)) {
            ++known;
            ASSERT_NE(want, nullptr) << code;
            EXPECT_EQ(e->divider, want->divider) << code;
        }
    }
    EXPECT_EQ(known, std::size(kPinned));
    // Negative codes from a caller's signed argument arrive as large values.
    for (std::uint32_t code : {0x80000000u + 247, 0xFFFFFFFFu, 0x100u + 17})
        EXPECT_FALSE(isRateCode(code)) << code;
}

}  // namespace
