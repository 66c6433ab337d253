#include "text/c_format.h"
#include "text/fixed_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

namespace {

using veltra::text::cformat;
using veltra::text::formatFixed6;

std::string fast(double v) {
    char buf[400];
    const int n = formatFixed6(buf, sizeof buf, v);
    EXPECT_EQ(n, static_cast<int>(std::string(buf).size()));
    return buf;
}

std::string reference(double v) {
    char buf[400];
    cformat(buf, sizeof buf, "%f", v);
    return buf;
}

TEST(FormatFixed6, SameTextAsPrintf) {
    const double cases[] = {
        0.0, 1.0, 0.5, 1e-7, 4.9e-7, 5e-7, 5.1e-7, 0.0000015, 0.0078125 /* a tie: rounds to even */, 3.0 / 128,
        0.9999995, 0.99999949999, 123456.7890125, 4503599627370495.5, 9007199254740991.0, 1e-300,
        std::numeric_limits<double>::denorm_min(), 187500.0 / 24e6, 65536.0 / 8e6, -1.5, 1e300,
        std::numeric_limits<double>::infinity(), std::nan("")};
    for (double v : cases) EXPECT_EQ(fast(v), reference(v)) << v;
}

TEST(FormatFixed6, TimeStampsOfSampleNumbers) {
    // Sample numbers over days of streaming at the pod's rates, and every
    // value k/2^n that rounds as a tie.
    std::mt19937_64 rng(5);
    for (double rate : {24e6, 16e6, 8e6, 1e6, 3e6}) {
        for (int i = 0; i < 20000; ++i) {
            const auto sample = static_cast<std::int64_t>(rng() >> (20 + i % 40));
            const double v = static_cast<double>(sample) / static_cast<double>(static_cast<std::int32_t>(rate));
            ASSERT_EQ(fast(v), reference(v)) << sample << " at " << rate;
        }
    }
    for (int k = 0; k < 4096; ++k) {
        const double v = k / 128.0 + 1e3 * (k % 7);
        ASSERT_EQ(fast(v), reference(v)) << v;
    }
}

TEST(FormatFixed6, TruncatesLikeSnprintf) {
    char small[5] = "xxxx";
    EXPECT_EQ(formatFixed6(small, sizeof small, 12.5), 9);
    EXPECT_STREQ(small, "12.5");
    EXPECT_EQ(formatFixed6(small, 0, 12.5), 9);
    EXPECT_STREQ(small, "12.5");
}

}  // namespace
