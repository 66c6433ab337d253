/*
 * Checks the patterns that DemoData and DemoData16 write into the current buffer. Word j holds
 * length - j, cut to 7 bits in the 8-channel form and to 16 bits in the 16-channel form, except at
 * marker positions, which hold 0x80. DemoData16 also puts sine and cosine codes into bits 16-31.
 * markersOf restates the marker rule, and every buffer comes from CaptureFixture at exactly the
 * tested length.
 */
#include <cmath>
#include <cstdint>
#include <vector>

#include "capture_fixture.h"
#include "veltra.h"

namespace veltra::test {
namespace {

// Marker positions by the rule: L - s, L - 2s, ... above 0, s = L / 8 + 1.
std::vector<std::uint32_t> markersOf(std::uint32_t length) {
    std::vector<std::uint32_t> at;
    // For 65,536, s = 8,193, giving 57,343 down to 8,185; the next step would be -8. Signed 64-bit
    // arithmetic lets i drop below 0 without wrapping, so lengths 0 and 1 yield no marker.
    const std::int64_t s = length / 8 + 1;
    for (std::int64_t i = std::int64_t{length} - s; i > 0; i -= s)
        at.push_back(static_cast<std::uint32_t>(i));
    return at;
}

using DemoPatterns = CaptureFixture;

TEST_F(DemoPatterns, MarkersOfAFullBlock) {
    std::uint32_t* buf = useBuffer(65536, 0xFFFFFFFFu);
    // The all-ones fill and the zero length let the checks see that DemoData writes every word and
    // sets the length.
    gCapture.captureLength = 0;
    EXPECT_EQ(DemoData(), 1);
    EXPECT_EQ(gCapture.captureLength, 65536u);
    // 65,536 & 0x7F = 0 at word 0, 65,535 & 0x7F = 127 at word 1, and 1 at the last word, with no
    // higher bits set.
    EXPECT_EQ(buf[0], 0u);
    EXPECT_EQ(buf[1], 127u);
    EXPECT_EQ(buf[65535], 1u);
    const std::vector<std::uint32_t> expected = {57343, 49150, 40957, 32764, 24571, 16378, 8185};
    EXPECT_EQ(markersOf(65536), expected);
    std::vector<std::uint32_t> found;
    for (std::uint32_t j = 0; j < 65536; ++j)
        if (buf[j] == 0x80)
            found.push_back(j);
        else
            EXPECT_EQ(buf[j], (65536 - j) & 0x7F) << j;
    EXPECT_EQ(found, std::vector<std::uint32_t>(expected.rbegin(), expected.rend()));
}

// Small lengths: the pattern and the markers stay inside the buffer (the
// buffers are exactly this long, so ASan reports any stray write).
TEST_F(DemoPatterns, SmallBuffersStayInside) {
    // Lengths 7, 8, 9 and 17 give s = 1, 2, 2 and 3; length 9, for instance, has markers at 7, 5,
    // 3 and 1.
    for (std::uint32_t length : {0u, 1u, 2u, 7u, 8u, 9u, 17u}) {
        SCOPED_TRACE(length);
        for (bool sixteen : {false, true}) {
            std::uint32_t* buf = useBuffer(length, 0xFFFFFFFFu);
            EXPECT_EQ(sixteen ? DemoData16() : DemoData(), 1);
            EXPECT_EQ(gCapture.captureLength, length);
            std::vector<bool> marker(length, false);
            for (std::uint32_t m : markersOf(length)) marker[m] = true;
            for (std::uint32_t j = 0; j < length; ++j) {
                if (marker[j])
                    EXPECT_EQ(buf[j], 0x80u) << j;
                else
                    EXPECT_EQ(buf[j] & 0xFFFF, sixteen ? (length - j) : ((length - j) & 0x7F)) << j;
            }
        }
    }
}

TEST_F(DemoPatterns, SixteenBitPatternCarriesSineAndCosine) {
    const std::uint32_t length = 65536 * 2;
    std::uint32_t* buf = useBuffer(length);
    EXPECT_EQ(DemoData16(), 1);
    std::vector<bool> marker(length, false);
    for (std::uint32_t m : markersOf(length)) marker[m] = true;
    for (std::uint32_t j = 0; j < length; ++j) {
        if (marker[j]) {
            ASSERT_EQ(buf[j], 0x80u) << j;
            continue;
        }
        const std::uint32_t a = length - j;
        const std::uint32_t ch1 = (buf[j] >> 16) & 0xFF, ch2 = buf[j] >> 24;
        ASSERT_EQ(buf[j] & 0xFFFF, a & 0xFFFF) << j;
        // The cast truncates, and since sine and cosine lie within ±1, each code falls between 28
        // and 228.
        ASSERT_EQ(ch1, static_cast<std::uint32_t>(std::sin(a / 10.0) * 100 + 128)) << j;
        ASSERT_EQ(ch2, static_cast<std::uint32_t>(std::cos(a / 10.0) * 100 + 128)) << j;
        ASSERT_TRUE(ch1 >= 28 && ch1 <= 228 && ch2 >= 28 && ch2 <= 228) << j;
    }
    // Spot values worked out by hand: a = 131072 at word 0, a = 1 at the end.
    EXPECT_EQ(buf[length - 1], (static_cast<std::uint32_t>(std::cos(0.1) * 100 + 128) << 24) |
                                   (static_cast<std::uint32_t>(std::sin(0.1) * 100 + 128) << 16) |
                                   1u);
    EXPECT_EQ((buf[length - 1] >> 16) & 0xFF, 137u);  // sin(0.1) * 100 = 9.98
    EXPECT_EQ(buf[length - 1] >> 24, 227u);           // cos(0.1) * 100 = 99.5
}

}  // namespace
}  // namespace veltra::test
