/*
 * Checks the fast fixed-point formatters against cformat's "%f" text, which serves as the
 * reference. formatFixed6 prints six decimals, SampleTimeFormat prints a sample number divided by
 * a rate, and formatFixed takes a width and a precision. Fixed lists of edge values are mixed with
 * seeded random sweeps over the magnitudes that streaming and the decoders produce, and every
 * mismatch prints its input. Writes into short buffers must match snprintf in both the returned
 * length and the text kept.
 */
#include "text/fixed_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "text/c_format.h"

namespace {

using veltra::text::cformat;
using veltra::text::formatFixed6;
using veltra::text::SampleTimeFormat;

// Also checks that the returned length equals the text's length. 400 bytes is enough for 1e300:
// 301 integer digits, the point, 6 decimals and the terminator.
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
    // Edge values: ties and near-ties around half of the sixth decimal, carries like 0.9999995,
    // the largest doubles with a .5 fraction (2^52 - 0.5) and with none (2^53 - 1), denormals,
    // negative zero, huge values, infinity and NaN.
    const double cases[] = {0.0,
                            1.0,
                            0.5,
                            1e-7,
                            4.9e-7,
                            5e-7,
                            5.1e-7,
                            0.0000015,
                            0.0078125 /* a tie: rounds to even */,
                            3.0 / 128,
                            0.9999995,
                            0.99999949999,
                            -0.0,
                            123456.7890125,
                            4503599627370495.5,
                            9007199254740991.0,
                            1e-300,
                            std::numeric_limits<double>::denorm_min(),
                            187500.0 / 24e6,
                            65536.0 / 8e6,
                            -1.5,
                            1e300,
                            std::numeric_limits<double>::infinity(),
                            std::nan("")};
    for (double v : cases) EXPECT_EQ(fast(v), reference(v)) << v;
}

TEST(FormatFixed6, TimeStampsOfSampleNumbers) {
    // Sample numbers over days of streaming at the pod's rates, and every
    // value k/2^n that rounds as a tie.
    std::mt19937_64 rng(5);
    for (double rate : {24e6, 16e6, 8e6, 1e6, 3e6}) {
        for (int i = 0; i < 20000; ++i) {
            // The shift ranges from 20 to 59 bits, so sample numbers run from up to 2^44 down to
            // under 32.
            const auto sample = static_cast<std::int64_t>(rng() >> (20 + i % 40));
            const double v =
                static_cast<double>(sample) / static_cast<double>(static_cast<std::int32_t>(rate));
            ASSERT_EQ(fast(v), reference(v)) << sample << " at " << rate;
        }
    }
    for (int k = 0; k < 4096; ++k) {
        // k/128 has at most seven decimals, ending in 5 for odd k, so every odd k is a tie at six
        // decimals. Adding 1000 * (k % 7) repeats the ties at larger magnitudes.
        const double v = k / 128.0 + 1e3 * (k % 7);
        ASSERT_EQ(fast(v), reference(v)) << v;
    }
}

TEST(FormatFixed6, TruncatesLikeSnprintf) {
    char small[5] = "xxxx";
    // "12.500000" is 9 characters; the 5-byte buffer keeps "12.5" and the terminator.
    EXPECT_EQ(formatFixed6(small, sizeof small, 12.5), 9);
    EXPECT_STREQ(small, "12.5");
    // With size 0 nothing is written, so the earlier text stays and only the length comes back.
    EXPECT_EQ(formatFixed6(small, 0, 12.5), 9);
    EXPECT_STREQ(small, "12.5");
}

// SampleTimeFormat must print exactly what "%f" prints for the double
// quotient, whichever path it takes: runs of consecutive stamps and walks
// in small steps (the kept text counted up), random sample numbers up to the int64 limit, and the
// samples whose exact time is a half millionth (ties, where the double's side of the tie decides)
// or next to one.
std::string reference(std::int64_t sample, std::int32_t rate) {
    // The reference is printf of the rounded double quotient, not the exact fraction. At a tie,
    // which side the double lands on decides the digit.
    return reference(static_cast<double>(sample) / static_cast<double>(rate));
}

std::string stamp(SampleTimeFormat& f, std::int64_t sample) {
    // The string is built from the returned length, so no terminator is relied on.
    char out[SampleTimeFormat::kRoom];
    return std::string(out, f.format(out, sample));
}

TEST(SampleTimeFormat, SameTextAsPrintfOfTheQuotient) {
    // Round, odd and tiny rates, INT32_MAX, zero and a negative rate. Zero and negative rates must
    // still match printf of whatever the quotient is, infinity and NaN included.
    const std::int32_t rates[] = {24'000'000,    16'000'000,    8'000'000, 1'000'000,  3'000'000,
                                  2'000'000,     12'500'000,    7,         1,          999'983,
                                  2'000'000'000, 2'147'483'647, 0,         -24'000'000};
    std::mt19937_64 rng(11);
    for (std::int32_t rate : rates) {
        SampleTimeFormat f(rate);
        // Consecutive stamps across second boundaries.
        for (std::int64_t s = static_cast<std::int64_t>(rate) - 3000;
             s < static_cast<std::int64_t>(rate) + 3000; ++s)
            ASSERT_EQ(stamp(f, s), reference(s, rate)) << s << " at " << rate;
        // Walks with steps of a few samples, forward and now and then back,
        // where the last text is counted on.
        std::int64_t walk = static_cast<std::int64_t>(rng() >> 30);
        // The walk starts below 2^34 and steps forward 0 to 299 samples. Every 97th step it also
        // goes back 500, clamped at 0.
        for (int i = 0; i < 20000; ++i) {
            walk += static_cast<std::int64_t>(rng() % 300) - (i % 97 == 0 ? 500 : 0);
            if (walk < 0) walk = 0;
            ASSERT_EQ(stamp(f, walk), reference(walk, rate)) << walk << " at " << rate;
        }
        for (int i = 0; i < 20000; ++i) {
            // Shifts of 1 to 62 bits spread samples from the full positive int64 range down to
            // small numbers.
            const auto s = static_cast<std::int64_t>(rng() >> (1 + i % 62));
            ASSERT_EQ(stamp(f, s), reference(s, rate)) << s << " at " << rate;
        }
        // Ties and their neighbours: sample * 10^6 / rate = k + 1/2 when
        // 2 * sample * 10^6 = (2k + 1) * rate.
        if (rate > 0) {
            for (std::int64_t k = 0; k < 4000; ++k) {
                // s is twice / 2000000 rounded down, the sample at or just below a tie. At 24 MHz,
                // k = 0 gives twice = 24000000 and s = 12, and 12 / 24e6 is exactly 0.0000005.
                const std::int64_t twice = (2 * k + 1) * static_cast<std::int64_t>(rate);
                const std::int64_t s = twice / 2'000'000;
                for (std::int64_t d = -1; d <= 1; ++d) {
                    // For small rates s can be 0 at k = 0, so the neighbour below would be
                    // negative.
                    if (s + d < 0) continue;
                    ASSERT_EQ(stamp(f, s + d), reference(s + d, rate)) << s + d << " at " << rate;
                }
            }
        }
        // 2^53 + 1 has no exact double, and INT64 min and max test the extremes of the conversion.
        for (std::int64_t s :
             {std::int64_t{0}, std::int64_t{-1}, std::int64_t{1} << 52, (std::int64_t{1} << 53) + 1,
              std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()})
            ASSERT_EQ(stamp(f, s), reference(s, rate)) << s << " at " << rate;
    }
}

TEST(SampleTimeFormat, RateChangeForgetsTheSeconds) {
    // At 24 MHz, 48000000 samples is 2 s; after setRate(8000000) the same sample must read 6 s, so
    // nothing kept from the old rate may carry over.
    SampleTimeFormat f(24'000'000);
    EXPECT_EQ(stamp(f, 48'000'000), "2.000000");
    f.setRate(8'000'000);
    EXPECT_EQ(stamp(f, 48'000'000), "6.000000");
    // 12 samples at 8 MHz add exactly 1.5 µs, a tie at the sixth decimal.
    EXPECT_EQ(stamp(f, 48'000'012), reference(48'000'012, 8'000'000));  // a tie
}

}  // namespace

namespace {

// As fast above, for formatFixed with an explicit width and number of decimals.
std::string fastFixed(double v, int width, int decimals) {
    char buf[400];
    const int n = veltra::text::formatFixed(buf, sizeof buf, v, width, decimals);
    EXPECT_EQ(n, static_cast<int>(std::string(buf).size()));
    return buf;
}

std::string referenceFixed(double v, int width, int decimals) {
    char buf[400];
    // "%*.*f" takes the width and then the precision from the arguments before the value.
    veltra::text::cformat(buf, sizeof buf, "%*.*f", width, decimals, v);
    return buf;
}

struct FixedFormat {
    // A width and a number of decimals, used as the "%*.*f" pair.
    int width, decimals;
};
// The decoders' time texts, and a few more.
constexpr FixedFormat kFormats[] = {{5, 1}, {8, 4},  {11, 7}, {0, 0},
                                    {3, 0}, {12, 8}, {0, 6},  {20, 3}};

TEST(FormatFixed, SameTextAsPrintf) {
    // Values like 0.25 and -0.25 tie at one decimal, and small negatives keep their sign when
    // rounded to zero. 999.95 and 99999.95 sit next to a carry into a new digit, and the list also
    // has large magnitudes, infinities and NaN.
    const double cases[] = {0.0,
                            -0.0,
                            0.05,
                            0.25 /* ties: to even */,
                            0.75,
                            -0.25,
                            -0.04 /* rounds to "-0.0" */,
                            999.95,
                            -999.95,
                            99999.95,
                            1e-300,
                            std::numeric_limits<double>::denorm_min(),
                            -41.666666666666664,
                            1.0000000499999999,
                            123456789.123456789,
                            999999999999.99,
                            1e12,
                            -1e15,
                            1.8e11,
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            std::nan("")};
    for (const auto f : kFormats)
        for (double v : cases)
            EXPECT_EQ(fastFixed(v, f.width, f.decimals), referenceFixed(v, f.width, f.decimals))
                << v << " as %" << f.width << "." << f.decimals << "f";
}

TEST(FormatFixed, DecoderTimesOfSampleDifferences) {
    // Signed 32-bit sample differences at every rate of the decoders, in
    // each unit and its format, and ties k/2^n.
    std::mt19937 rng(11);
    for (double rate : {1e6, 2e6, 3e6, 4e6, 6e6, 8e6, 12e6, 16e6, 24e6}) {
        for (int i = 0; i < 20000; ++i) {
            // An arithmetic shift of 0 to 30 bits on a signed 32-bit value keeps the sign and
            // spreads the magnitudes.
            const auto d = static_cast<std::int32_t>(rng()) >> (i % 31);
            const double t = static_cast<double>(d) / rate;
            // The time in nanoseconds, microseconds, milliseconds and seconds, each paired with
            // the format used for that unit.
            for (const auto& [scale, f] :
                 {std::pair{1e9, kFormats[0]}, std::pair{1e6, kFormats[0]},
                  std::pair{1e3, kFormats[1]}, std::pair{1.0, kFormats[2]}}) {
                const double v = t * scale;
                ASSERT_EQ(fastFixed(v, f.width, f.decimals), referenceFixed(v, f.width, f.decimals))
                    << d << " at " << rate;
            }
        }
    }
    for (int k = -4096; k < 4096; ++k) {
        // k/256 spans -16 to 16 with up to eight decimals, so many values are exact ties for the
        // formats with fewer decimals.
        const double v = k / 256.0;
        for (const auto f : kFormats)
            ASSERT_EQ(fastFixed(v, f.width, f.decimals), referenceFixed(v, f.width, f.decimals))
                << v;
    }
}

TEST(FormatFixed, TruncatesLikeSnprintf) {
    char small[5] = "xxxx";
    // -12.25 ties to "-12.2", padded to width 8 as "   -12.2". The 5-byte buffer keeps its first
    // four characters, and the return is 8.
    EXPECT_EQ(veltra::text::formatFixed(small, sizeof small, -12.25, 8, 1), 8);
    EXPECT_STREQ(small, "   -");
}

}  // namespace
