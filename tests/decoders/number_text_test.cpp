// The decoders' fast number texts give exactly printf's bytes: every 16-bit
// value in every width the decoders use, and 32-bit values at the digit
// boundaries and at random.
#include "decoders/number_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "text/c_format.h"

namespace {

using veltra::decode::PutDecimal;
using veltra::decode::PutHex;

// The string is built from what PutHex returns, so the buffer needs no terminating zero.
std::string hexText(std::uint32_t v, int digits) {
    char buf[16];
    return std::string(buf, PutHex(buf, v, digits));
}
std::string decimalText(std::uint32_t v, int width) {
    char buf[16];
    return std::string(buf, PutDecimal(buf, v, width));
}
// This is the reference: the '*' takes its width from the int argument.
std::string printfText(const char* format, int width, std::uint32_t v) {
    char buf[32];
    veltra::text::cformat(buf, sizeof buf, format, width, v);
    return buf;
}

// Goes through every value, 65,536 of them, and uses ASSERT so the first mismatch stops the loop.
// A width smaller than the value never truncates: 0xFFFF in 1 digit must read "FFFF", and width 0
// means no padding.
TEST(NumberText, EverySixteenBitValueInEveryWidth) {
    for (std::uint32_t v = 0; v <= 0xFFFF; ++v) {
        for (int digits = 1; digits <= 4; ++digits)
            ASSERT_EQ(hexText(v, digits), printfText("%0*X", digits, v)) << v << " in " << digits;
        for (int width = 0; width <= 5; ++width)
            ASSERT_EQ(decimalText(v, width), printfText("%*u", width, v)) << v << " in " << width;
    }
}

TEST(NumberText, ThirtyTwoBitValues) {
    std::vector<std::uint32_t> values = {0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 4294967295u,
                                         1000000000u, 999999999u,  0x10000000u, 0x0FFFFFFFu,
                                         100000u,     99999u};
    // The fixed seed makes any failure repeat. Shifting by rng() % 32 spreads values over all
    // magnitudes; a shift of 28, for example, leaves at most 4 bits.
    std::mt19937 rng(7);
    for (int k = 0; k < 20000; ++k)
        values.push_back(static_cast<std::uint32_t>(rng()) >> (rng() % 32));
    for (const std::uint32_t v : values) {
        for (int digits = 1; digits <= 8; ++digits)
            ASSERT_EQ(hexText(v, digits), printfText("%0*X", digits, v)) << v << " in " << digits;
        // Widths 10 and 12 reach and pass the ten digits of 4294967295.
        for (int width : {0, 1, 5, 10, 12})
            ASSERT_EQ(decimalText(v, width), printfText("%*u", width, v)) << v << " in " << width;
    }
}

}  // namespace
