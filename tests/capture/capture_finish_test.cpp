// What the end of a capture does to the buffer: the rotation that puts the
// oldest sample first, the calibration of the analog codes, and the
// progress figure of CaptureStatus.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "capture/calibration.h"
#include "capture/capture_status.h"
#include "capture/rotate_buffer.h"
#include "capture_fixture.h"
#include "veltra.h"

namespace {

using namespace veltra;
using veltra::test::CaptureFixture;

// The rotation moves whole blocks of this many words; the first test expects a 131,072-word buffer
// to hold four of them.
constexpr std::uint32_t kBlock = kRotationBlock;

class RotateBufferTest : public CaptureFixture {
  protected:
    // Makes an n-word buffer current through useBuffer and writes each word's own index into it,
    // so after a rotation buf[j] tells which position that sample came from.
    std::uint32_t* counting(std::uint32_t n) {
        std::uint32_t* buf = useBuffer(n);
        std::iota(buf, buf + n, 0u);
        return buf;
    }
};

// BigBufferLength 131,072, BufferStart 65,536: blocks 2, 3, 0, 1 go to
// places 0, 1, 2, 3 and TriggerIndex keeps naming the same sample.
TEST_F(RotateBufferTest, OldestBlockComesFirst) {
    struct Case {
        std::uint32_t trigger, rotated;
    };
    // The trigger moves back by BufferStart modulo the length: 70,000 - 65,536 = 4,464, and 10,000
    // + 131,072 - 65,536 = 75,536.
    for (const Case c : {Case{70000, 4464}, Case{10000, 75536}}) {
        std::uint32_t* buf = counting(131072);
        gCapture.bufferStart = 65536;
        gCapture.writeIndex = 65536;
        gCapture.triggerIndex = c.trigger;
        RotateBuffer(gCapture, gCapture.sampleBuffer, gCapture.bigBufferLength);
        const std::uint32_t order[] = {2, 3, 0, 1};
        for (std::uint32_t place = 0; place < 4; ++place)
            for (std::uint32_t i : {0u, 1u, kBlock - 1})
                ASSERT_EQ(buf[place * kBlock + i], order[place] * kBlock + i) << place << " " << i;
        EXPECT_EQ(gCapture.triggerIndex, c.rotated);
        EXPECT_EQ(gCapture.bufferStart, 0u);
        EXPECT_EQ(gCapture.writeIndex, 131072u);
    }
}

// BufferStart stays as the fixture's fresh CaptureState leaves it, which this test takes to be
// zero. No word moves, and WriteIndex and TriggerIndex keep their values, where a real rotation
// sets WriteIndex to the length.
TEST_F(RotateBufferTest, StartAtZeroChangesNothing) {
    std::uint32_t* buf = counting(131072);
    gCapture.writeIndex = 65536;
    gCapture.triggerIndex = 5;
    RotateBuffer(gCapture, gCapture.sampleBuffer, gCapture.bigBufferLength);
    EXPECT_EQ(buf[0], 0u);
    EXPECT_EQ(buf[131071], 131071u);
    EXPECT_EQ(gCapture.writeIndex, 65536u);
    EXPECT_EQ(gCapture.triggerIndex, 5u);
}

// Seeded random block counts and starts, against a plain rotation; the
// words past the whole blocks stay where they are.
TEST_F(RotateBufferTest, MatchesAPlainRotation) {
    std::mt19937 rng(26);
    for (int round = 0; round < 40; ++round) {
        const std::uint32_t m = 1 + rng() % 24;
        const std::uint32_t k = rng() % m;
        // Every third round puts 100 words after the blocks. useBuffer counts them in
        // bigBufferLength, and the rotation must leave them in place.
        const std::uint32_t tail = round % 3 == 0 ? 100 : 0;
        const std::uint32_t n = m * kBlock + tail;
        std::uint32_t* buf = useBuffer(n);
        for (std::uint32_t i = 0; i < n; ++i) buf[i] = static_cast<std::uint32_t>(rng());
        std::vector<std::uint32_t> expected(buf, buf + n);
        std::rotate(expected.begin(), expected.begin() + k * kBlock, expected.begin() + m * kBlock);
        const std::uint32_t trigger = static_cast<std::uint32_t>(rng() % (m * kBlock));
        const std::uint32_t triggerWord = buf[trigger];
        gCapture.bufferStart = k * kBlock;
        gCapture.triggerIndex = trigger;
        RotateBuffer(gCapture, gCapture.sampleBuffer, gCapture.bigBufferLength);
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), buf)) << "m " << m << " k " << k;
        // With k = 0 nothing moves and the indexes are left as they were, so these checks apply
        // only after a real rotation. For example, with m = 3, k = 1 and trigger 40,000,
        // TriggerIndex must end at 7,232.
        if (k > 0) {
            EXPECT_EQ(buf[gCapture.triggerIndex], triggerWord)
                << "the trigger names the same sample";
            EXPECT_EQ(gCapture.writeIndex, m * kBlock);
        }
    }
}

// Word i gets in[i] as its CH1 code in bits 16-23 and in[3 - i] as its CH2 code in bits 24-31, so
// out is read forwards for CH1 and backwards for CH2.
struct CalibrationCase {
    const char* name;
    std::uint32_t offsetWord, gainWord;
    std::uint8_t in[4];
    std::uint8_t out[4];
};

// The words as the EEPROM keeps them become CalibrateScope's arguments
// (24 fraction bits to 20), and the tables move the codes.
TEST_F(CaptureFixture, CalibrationMapsTheAnalogCodes) {
    // Both examples divide by 16, dropping four fraction bits: 2^31 becomes 2^27, and 1,310,720
    // becomes 81,920.
    EXPECT_EQ(calibrationArgument(2147483648u), 134217728u);
    EXPECT_EQ(calibrationArgument(1310720u), 81920u);
    // With offset word 0, each code rises by 128 and stops at 255. Doubling the gain doubles the
    // distance from 128: 100 gives 72, 200 gives 272 and clamps to 255, and 0 gives -128 and
    // clamps to 0.
    const CalibrationCase cases[] = {
        {"identity", kIdentityOffsetWord, kIdentityGainWord, {0, 1, 128, 255}, {0, 1, 128, 255}},
        {"offset 0", 0, kIdentityGainWord, {0, 127, 128, 255}, {128, 255, 255, 255}},
        {"double gain",
         kIdentityOffsetWord,
         2 * kIdentityGainWord,
         {0, 100, 128, 200},
         {0, 72, 128, 255}},
    };
    for (const CalibrationCase& c : cases) {
        std::uint32_t* buf = useBuffer(4);
        // The low 16 bits are the digital channels; the 0xBEEF there must come through calibration
        // unchanged.
        for (int i = 0; i < 4; ++i)
            buf[i] = static_cast<std::uint32_t>(c.in[i]) << 16 |
                     static_cast<std::uint32_t>(c.in[3 - i]) << 24 | 0xBEEF;
        const std::uint32_t off = calibrationArgument(c.offsetWord),
                            gain = calibrationArgument(c.gainWord);
        // CalibrateScope returns nonzero until its pass over the buffer is done, so it is called
        // until it returns 0; its arguments are CH1 offset and gain, then CH2 offset and gain.
        while (CalibrateScope(off, gain, off, gain) != 0) {
        }
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(buf[i] >> 16 & 0xFF, c.out[i]) << c.name << " CH1 " << i;
            EXPECT_EQ(buf[i] >> 24, c.out[3 - i]) << c.name << " CH2 " << i;
            EXPECT_EQ(buf[i] & 0xFFFF, 0xBEEFu) << "digital bits untouched";
        }
    }
}

std::uint32_t gTicks = 0;
std::uint32_t everyCallTicks() {
    return ++gTicks;
}

// A call that sees the clock move yields at the next multiple of 65,536
// samples; the pass goes on with the tables of its first call.
TEST_F(CaptureFixture, CalibrationYieldsInSlicesAndKeepsItsTables) {
    setCalibrationClock(everyCallTicks);
    std::uint32_t* buf = useBuffer(3 * 65536);
    for (std::uint32_t i = 0; i < 3 * 65536; ++i) buf[i] = 100u << 16;
    const std::uint32_t identityOff = calibrationArgument(kIdentityOffsetWord);
    const std::uint32_t identityGain = calibrationArgument(kIdentityGainWord);
    int calls = 1;
    // Only this first call's tables count: CH1 offset 0 maps 100 to 228.
    std::int32_t r = CalibrateScope(0, identityGain, identityOff, identityGain);  // CH1 + 128
    while (r != 0) {
        ++calls;
        r = CalibrateScope(identityOff, identityGain, identityOff, identityGain);  // not used
    }
    setCalibrationClock(nullptr);
    EXPECT_GE(calls, 3);
    EXPECT_EQ(buf[0] >> 16 & 0xFF, 228u);
    EXPECT_EQ(buf[3 * 65536 - 1] >> 16 & 0xFF, 228u) << "the later calls' arguments are not used";
    // A new pass starts with the next call.
    while (CalibrateScope(identityOff, identityGain, identityOff, identityGain) != 0) {
    }
    // This new pass uses identity tables, which map 228 to itself; a second +128 pass would have
    // clamped it to 255.
    EXPECT_EQ(buf[0] >> 16 & 0xFF, 228u);
}

struct PercentCase {
    std::uint8_t triggered;
    std::uint32_t base, left;
    std::uint8_t percent;
};

// The share of the post-store done, without overflow for bases near 2^32.
TEST_F(CaptureFixture, CaptureStatusReportsThePostStoreDone) {
    // The percent is the stored part of PoststoreBase, (base - left) / base, rounded down, so
    // 196,608 with 131,072 left gives 33. For bases near 0xFFFF0000, a 32-bit product with 100
    // would overflow, yet 50 is expected. Base 0 and an untriggered capture both report 0.
    const PercentCase cases[] = {
        {1, 131072, 65536, 50},
        {1, 0x80010000u, 0x40008000u, 50},
        {1, 0xFFFF0000u, 0x7FFF8000u, 50},
        {1, 0xFFFF0000u, 0, 100},
        {1, 0, 0, 0},
        {0, 131072, 65536, 0},
        {1, 196608, 131072, 33},
    };
    for (const PercentCase& c : cases) {
        gCapture.triggered = c.triggered;
        gCapture.poststoreBase = c.base;
        gCapture.poststore = c.left;
        gCapture.bufferStart = 65536;
        gCapture.writeIndex = 131072;
        gCapture.triggerIndex = 70000;
        gBreaks.store(3);
        // Running and triggered start at 9 so the checks show they were written; running reads 0
        // because no capture was started.
        std::uint8_t breaks = 0, running = 9, triggered = 9, percent = 0;
        std::int32_t start = 0, write = 0, trigger = 0;
        EXPECT_EQ(CaptureStatus(&breaks, &running, &triggered, &start, &write, &trigger, &percent),
                  3);
        EXPECT_EQ(percent, c.percent) << c.base << " " << c.left;
        EXPECT_EQ(breaks, 3);
        EXPECT_EQ(running, 0);
        EXPECT_EQ(triggered, c.triggered);
        EXPECT_EQ(start, 65536);
        EXPECT_EQ(write, 131072);
        EXPECT_EQ(trigger, 70000);
    }
    // gBreaks is global and the fixture does not reset it, so it is cleared here.
    gBreaks.store(0);
}

}  // namespace
