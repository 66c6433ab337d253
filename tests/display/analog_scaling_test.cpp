#include <cstdint>
#include <vector>

#include "display_fixture.h"

namespace veltra::test {
namespace {

constexpr std::uint32_t kNo = 256;

std::uint32_t word(std::uint32_t ch1, std::uint32_t ch2) {
    return ch2 << 24 | ch1 << 16 | 0xABCD;
}

// A ramp: CH1 code 3i mod 256 and CH2 code 255 - i mod 256 at sample i.
class Analog : public CaptureFixture {
  protected:
    std::uint32_t* ramp(std::uint32_t n) {
        std::uint32_t* buf = useBuffer(n);
        for (std::uint32_t i = 0; i < n; ++i) buf[i] = word(3 * i & 0xFF, (255 - i) & 0xFF);
        return buf;
    }
    static std::uint32_t ch1(std::uint32_t i) { return 3 * i & 0xFF; }
    static std::uint32_t ch2(std::uint32_t i) { return (255 - i) & 0xFF; }
};

TEST_F(Analog, NewAtHalfRatioRepeatsEachSample) {
    std::uint32_t* buf = ramp(1000);
    AnalogOut out(100);
    out.scaleNew(buf, 1, 0, 512);
    for (std::uint32_t c = 0; c < 100; ++c) {
        ASSERT_EQ(out.min[c], ch1(c / 2)) << c;
        ASSERT_EQ(out.max[c], ch1(c / 2)) << c;
    }
    EXPECT_TRUE(out.guardsIntact());
}

TEST_F(Analog, NewTakesMinimumAndMaximumOverTheColumn) {
    std::uint32_t* buf = ramp(1000);
    AnalogOut out(50);
    out.scaleNew(buf, 2, 0, 2048);  // column c: samples 2c - 1 to 2c + 1 (c >= 1)
    EXPECT_EQ(out.min[0], ch2(2));
    EXPECT_EQ(out.max[0], ch2(0));
    for (std::uint32_t c = 1; c < 50; ++c) {
        ASSERT_EQ(out.min[c], ch2(2 * c + 1)) << c;
        ASSERT_EQ(out.max[c], ch2(2 * c - 1)) << c;
    }
    // Codes that wrap in the ramp: a column holding 255 and 0 spans them all.
    buf[301] = word(255, 0);
    buf[302] = word(0, 255);
    out.scaleNew(buf, 1, 300, 2048);
    EXPECT_EQ(out.min[1], 0u);
    EXPECT_EQ(out.max[1], 255u);
}

TEST_F(Analog, NewDataEndAndNegativeStart) {
    std::uint32_t* buf = ramp(100);
    AnalogOut out(300);
    out.scaleNew(buf, 1, -10, 512);  // lead trunc(10 / 0.5) = 20 columns
    for (std::uint32_t c = 0; c < 20; ++c) ASSERT_EQ(out.min[c], kNo) << c;
    EXPECT_EQ(out.min[20], ch1(0));
    EXPECT_EQ(out.max[21], ch1(0));
    EXPECT_EQ(out.min[22], ch1(1));
    // end = trunc(110 / 0.5 - 2) = 218: the last drawn column shows sample 98.
    EXPECT_EQ(out.max[217], ch1(98));
    for (std::uint32_t c = 218; c < 300; ++c) ASSERT_EQ(out.max[c], kNo) << c;
    EXPECT_TRUE(out.guardsIntact());
}

TEST_F(Analog, VeryNewShowsEachSampleOnce) {
    std::uint32_t* buf = ramp(1000);
    AnalogOut out(100);
    EXPECT_EQ(out.scaleVeryNew(buf, 1, 1, 0, 1750), 0);  // TriggerIndex 0: no alignment
    for (std::uint32_t c = 0; c < 100; ++c) {
        const std::uint32_t expected = c % 2 ? kNo : ch1(c / 2);
        ASSERT_EQ(out.min[c], expected) << c;
        ASSERT_EQ(out.max[c], expected) << c;
    }
}

TEST_F(Analog, VeryNewCoarseTakesKPlusOneSamples) {
    std::uint32_t* buf = ramp(1000);
    AnalogOut out(40);
    out.scaleVeryNew(buf, 2, 2, 0, 7000);  // k = 2: three samples from 2c - 1
    for (std::uint32_t c = 1; c < 40; ++c) {
        ASSERT_EQ(out.min[c], ch2(2 * c + 1)) << c;
        ASSERT_EQ(out.max[c], ch2(2 * c - 1)) << c;
    }
}

TEST_F(Analog, NothingToDraw) {
    struct Case {
        const char* name;
        std::uint32_t captureLength;
        std::int32_t start;
        std::uint32_t ratio;
    } cases[] = {{"empty", 0, 0, 1024},
                 {"start at end", 1000, 1000, 1024},
                 {"far before", 1000, -1'000'000, 1024},
                 {"far before, fine", 1000, -1'000'000, 100},
                 {"most negative", 1000, INT32_MIN, 3500},
                 {"ratio 0", 1000, 0, 0}};
    std::uint32_t* buf = ramp(1000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gCapture.captureLength = c.captureLength;
        for (bool veryNew : {false, true}) {
            AnalogOut out(200);
            if (veryNew)
                EXPECT_EQ(out.scaleVeryNew(buf, 1, 1, c.start, c.ratio), 0);
            else
                out.scaleNew(buf, 1, c.start, c.ratio);
            for (std::uint32_t col = 0; col < 200; ++col) {
                ASSERT_EQ(out.min[col], kNo) << col;
                ASSERT_EQ(out.max[col], kNo) << col;
            }
            EXPECT_TRUE(out.guardsIntact());
        }
    }
}

TEST_F(Analog, ZeroColumnsStillReportTheShift) {
    std::uint32_t* buf = useBuffer(200, word(128, 128));
    gCapture.triggerIndex = 100;
    gCapture.analogTriggerLevel = 128;
    AnalogOut out(0);
    // Codes equal to the level at l = 0: h = 0.
    EXPECT_EQ(out.scaleVeryNew(buf, 1, 1, 0, 1750), 0);
    buf[100] = word(120, 0);
    buf[101] = word(136, 0);
    EXPECT_EQ(out.scaleVeryNew(buf, 1, 1, 0, 875), -2);  // four columns a sample
    EXPECT_TRUE(out.guardsIntact());
}

// ---------------------------------------------------------------------------
// The trigger alignment: CH1 codes around TriggerIndex 100 of a 1,000-sample
// buffer, level 128, ratio 1750 (two columns a sample).

struct ShiftCase {
    const char* name;
    std::vector<std::pair<std::int32_t, std::uint32_t>> codes;  // (offset from trigger, code)
    std::int32_t shift;
};

class TriggerShift : public Analog, public testing::WithParamInterface<ShiftCase> {};

TEST_P(TriggerShift, AlignsOnTheLevelCrossing) {
    std::uint32_t* buf = useBuffer(1000, word(200, 50));
    for (auto [offset, code] : GetParam().codes) buf[100 + offset] = word(code, 50);
    gCapture.triggerIndex = 100;
    gCapture.analogTriggerLevel = 128;
    AnalogOut unshifted(120);
    unshifted.scaleVeryNew(buf, 1, 1, 150, 1750, 0);  // enable 0: no alignment
    AnalogOut out(120);
    const std::int32_t s = out.scaleVeryNew(buf, 1, 1, 150, 1750);
    EXPECT_EQ(s, GetParam().shift);
    // Each entry moved by s columns; those the move does not reach keep
    // their value.
    for (std::int64_t j = 0; j < 120; ++j) {
        const std::int64_t from = j - s;
        const bool moved = s > 0 ? j > s : j < 120 + s;
        const std::int64_t source = moved ? from : j;
        ASSERT_EQ(out.min[j], unshifted.min[source]) << j;
        ASSERT_EQ(out.max[j], unshifted.max[source]) << j;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TriggerShift,
                         testing::Values(
                             // Rising through the level at l = 0: h = -2 x 8 / 16 = -1.
                             ShiftCase{"Rising", {{0, 120}, {1, 136}}, -1},
                             // Falling: h = -2 x (128 - 136) / (120 - 136) = -1.
                             ShiftCase{"Falling", {{0, 136}, {1, 120}}, -1},
                             // Falling nearer the second sample: -2 x (-12) / (-16) = -1.5.
                             ShiftCase{"FallingLate", {{0, 140}, {1, 124}}, -1},
                             // Rising early: -2 x 4 / 16 = -0.5, no whole column.
                             ShiftCase{"RisingEarly", {{0, 124}, {1, 140}}, 0},
                             // The crossing one sample later: -(1 x 2) - 1 = -3.
                             ShiftCase{"OneLater", {{0, 120}, {1, 120}, {2, 136}}, -3},
                             // One sample earlier, between samples 99 and 100: 2 - 2 x 28 / 100.
                             ShiftCase{"OneEarlier", {{-1, 100}}, 1},
                             // Flat at the level two samples later: h = -2 x 2 = -4.
                             ShiftCase{"FlatAtLevel", {{2, 128}, {3, 128}}, -4},
                             // Four samples earlier and five later are the ends of the search.
                             ShiftCase{"FourEarlier", {{-4, 120}, {-3, 136}}, 8 - 1},
                             ShiftCase{"FiveLater", {{5, 136}, {6, 120}}, -10 - 1},
                             ShiftCase{"SixLaterIsTooFar", {{6, 255}, {7, 0}}, 0},
                             // The first crossing in the order 0, 1, -1, 2, ... wins: l = 1 over
                             // l = -1, with h = -2 - 2 x 72 / 100.
                             ShiftCase{"OrderOfTheSearch", {{-1, 100}, {2, 100}}, -3}),
                         [](const testing::TestParamInfo<ShiftCase>& c) { return c.param.name; });

TEST_F(Analog, SecondChannelFollowsTheReference) {
    std::uint32_t* buf = useBuffer(1000, word(200, 50));
    buf[100] = word(120, 50);
    buf[101] = word(136, 50);
    gCapture.triggerIndex = 100;
    gCapture.analogTriggerLevel = 128;
    AnalogOut out(50);
    EXPECT_EQ(out.scaleVeryNew(buf, 1, 1, 150, 1750), -1);
    // CH2 has no crossing of its own, yet moves with CH1.
    EXPECT_EQ(out.scaleVeryNew(buf, 2, 1, 150, 1750), -1);
    // With alignment off, the other channel does not move.
    EXPECT_EQ(out.scaleVeryNew(buf, 2, 1, 150, 1750, 0), 0);
    // A new reference call without a trigger resets the kept shift.
    gCapture.triggerIndex = 5;
    EXPECT_EQ(out.scaleVeryNew(buf, 1, 1, 150, 1750), 0);
    EXPECT_EQ(out.scaleVeryNew(buf, 2, 1, 150, 1750), 0);
}

TEST_F(Analog, NoAlignmentOutsideTheTriggerRange) {
    std::uint32_t* buf = useBuffer(1000, word(128, 128));
    // Crossings everywhere: a rising pair from every odd sample gives -2.
    gCapture.analogTriggerLevel = 255;
    for (std::int32_t i = 0; i < 1000; ++i) buf[i] = word(i % 2 ? 0 : 255, 0);
    struct Case {
        std::uint32_t triggerIndex;
        std::int32_t enable;
        std::int32_t shift;
    } cases[] = {{0, 1, 0},    {9, 1, 0},    {11, 1, -2}, {999, 1, 2},
                 {1000, 1, 4}, {1001, 1, 0}, {501, 0, 0}};
    // Near the end the pairs that reach past the buffer are passed over: the
    // falling pair 998, 999 (level at its start) is found at l = -1 from 999
    // and at l = -2 from 1000.
    for (const Case& c : cases) {
        gCapture.triggerIndex = c.triggerIndex;
        AnalogOut out(20);
        EXPECT_EQ(out.scaleVeryNew(buf, 1, 1, 0, 1750, c.enable), c.shift) << c.triggerIndex;
    }
}

// The search looks at samples up to TriggerIndex + 6; near the end of the
// buffer it must not read past it (the buffer is exactly BigBufferLength
// words, so ASan reports a stray read).
TEST_F(Analog, SearchStaysInsideTheBuffer) {
    struct Case {
        std::uint32_t triggerIndex;
        std::int32_t shift;
    } cases[] = {
        {64, 4},   // TriggerIndex = BigBufferLength: only l <= -2 lies inside
        {63, 2},   // l = -1 finds the flat level at samples 62 and 63
        {60, -4},  // l = 1 finds the step from 200 to 128
    };
    for (const Case& c : cases) {
        std::uint32_t* buf = useBuffer(64, word(200, 0));
        buf[62] = buf[63] = word(128, 0);
        gCapture.triggerIndex = c.triggerIndex;
        gCapture.analogTriggerLevel = 128;
        AnalogOut out(10);
        EXPECT_EQ(out.scaleVeryNew(buf, 1, 1, 0, 1750), c.shift) << c.triggerIndex;
    }
}

}  // namespace
}  // namespace veltra::test
