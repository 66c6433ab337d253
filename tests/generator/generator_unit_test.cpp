// The generator's data and pure steps: the GPIF record table and its choice,
// the pod byte formats, the fill step and CreateVectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "generator/generator_state.h"
#include "generator/gpif_waveforms.h"
#include "generator/pattern_fill.h"
#include "link/channel_maps.h"
#include "pod_wiring.h"
#include "veltra.h"

namespace {

using namespace veltra;
using namespace veltra::generator;
using Bytes = std::vector<std::uint8_t>;

// ---- the GPIF records ------------------------------------------------------

Bytes asBytes(const GpifRecord& r) {
    return Bytes(r.begin(), r.end());
}

TEST(GpifRecords, OneMegahertzOnTheInternalClockPatchesStatesFourAndFive) {
    const auto r = gpifRecordFor(17, 0x80);
    ASSERT_TRUE(r);
    EXPECT_EQ(asBytes(*r), (Bytes{0x01, 0x01, 0x01, 0x01, 0x17, 0x18, 0x3C, 0x07, 0x02, 0x02, 0x02,
                                  0x02, 0x02, 0x02, 0x07, 0x00, 0xE3, 0xE3, 0xE3, 0xE3, 0xE3, 0xE0,
                                  0xE2, 0xE3, 0x3F, 0x47, 0x00, 0x00, 0x00, 0x00, 0x36, 0x3F}));
}

TEST(GpifRecords, TopRateRecordsGoAsStored) {
    const auto r = gpifRecordFor(247, 3);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, GpifWaveform[13]);
    EXPECT_EQ(asBytes(*r), (Bytes{0x2A, 0x01, 0x2A, 0x01, 0x01, 0x01, 0x3D, 0x07, 0x03, 0x02, 0x03,
                                  0x02, 0x02, 0x02, 0x07, 0x00, 0xE1, 0xE1, 0xE1, 0xE1, 0xE1, 0xE2,
                                  0xE0, 0xE1, 0x3F, 0x47, 0x00, 0x00, 0x00, 0x00, 0x36, 0x3F}));
}

struct ChoiceCase {
    std::uint32_t rate;
    std::uint8_t clock;
    std::size_t record;
    std::uint8_t state4, state5;  // as sent
};

class GpifChoice : public ::testing::TestWithParam<ChoiceCase> {};

// Each case is checked three ways: the index chosen, the two patched bytes, and the other 30 of
// the record's 32 bytes, which must match GpifWaveform[c.record] unchanged.
TEST_P(GpifChoice, RecordAndPatchedLengths) {
    const ChoiceCase c = GetParam();
    EXPECT_EQ(gpifRecordIndex(c.rate, c.clock), c.record);
    const auto r = gpifRecordFor(c.rate, c.clock);
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[4], c.state4);
    EXPECT_EQ((*r)[5], c.state5);
    // Only bytes 4 and 5 ever differ from the stored record.
    for (std::size_t i = 0; i < 32; ++i)
        if (i != 4 && i != 5) {
            EXPECT_EQ((*r)[i], GpifWaveform[c.record][i]) << "byte " << i;
        }
}

// The 247 rows show that the clock alone picks different records at one rate (0, 4, 10, 12). Rates
// 37 and 127 on clock 0x80 share record 5 but get different patches (7, 8 against 1, 2), so the
// patch follows the rate. Where the two patched bytes differ, state5 is state4 + 1.
INSTANTIATE_TEST_SUITE_P(
    RatesAndClocks, GpifChoice,
    ::testing::Values(ChoiceCase{247, 0x80, 0, 1, 1}, ChoiceCase{247, 0x84, 4, 1, 1},
                      ChoiceCase{247, 0x00, 10, 1, 1}, ChoiceCase{247, 0x02, 12, 1, 1},
                      ChoiceCase{17, 0x81, 6, 23, 24}, ChoiceCase{27, 0x02, 17, 11, 12},
                      ChoiceCase{37, 0x80, 5, 7, 8}, ChoiceCase{47, 0x00, 15, 5, 6},
                      ChoiceCase{67, 0x84, 9, 3, 4}, ChoiceCase{87, 0x03, 18, 2, 3},
                      ChoiceCase{127, 0x80, 5, 1, 2}, ChoiceCase{167, 0x00, 15, 1, 1},
                      // A code outside the rate table runs as 16 MHz.
                      ChoiceCase{100, 0x83, 8, 1, 1}));

// Each rejected value has its low seven bits above 4. Every accepted clock in the cases above has
// them at 4 or less, with or without 0x80 set.
TEST(GpifRecords, ClockOptionAboveFourChoosesNothing) {
    for (std::uint8_t clock : {0x05, 0x7F, 0x85, 0xFF}) {
        EXPECT_FALSE(gpifRecordIndex(247, clock)) << int(clock);
        EXPECT_FALSE(gpifRecordFor(17, clock)) << int(clock);
    }
}

// ---- the fill step and the pod byte formats ------------------------------

class Fill : public ::testing::Test {
  protected:
    // Fills gChannelMaps before each test, since fillTransfer and the inverseLow check below both
    // read it.
    void SetUp() override { buildChannelMaps(); }

    // A pattern in a heap block of exactly its size: a read past it is seen
    // by the sanitizers.
    std::uint32_t* pattern(std::vector<std::uint32_t> words) {
        // Replacing owned_ frees the block from any earlier call, so a cursor built from an
        // earlier pattern() must not be used after another call.
        owned_ = std::make_unique<std::uint32_t[]>(words.size());
        std::copy(words.begin(), words.end(), owned_.get());
        return owned_.get();
    }

    Bytes fill(PodForm form, PatternCursor& cursor, std::uint32_t idle,
               std::uint32_t* wraps = nullptr) {
        // fillTransfer takes a whole block of idle words rather than one value, so the block is
        // refilled with the idle word on every call.
        std::fill(std::begin(idleBlock_), std::end(idleBlock_), idle);
        Bytes out(kTransferBytes);
        // The return value is the number of times the cursor wrapped. It is passed back only when
        // the caller supplies a place for it.
        const std::uint32_t w = fillTransfer(out.data(), form, cursor, idleBlock_, gChannelMaps);
        if (wraps) *wraps = w;
        return out;
    }

    std::unique_ptr<std::uint32_t[]> owned_;
    std::uint32_t idleBlock_[kIdleBlockWords];
};

struct FormatCase {
    PodForm form;
    Bytes first;  // the bytes of word 0x8421C3A5, from the wiring table
};

// Deriving from Fill gives each parameterised case the channel maps and helpers.
class PodFormat : public Fill, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(PodFormat, WordBecomesThePodBytesInWiringOrder) {
    const FormatCase c = GetParam();
    // Fields as these tests use them: the words, the length in words, the starting position, and
    // whether to loop.
    PatternCursor cursor{pattern({0x8421C3A5}), 1, 0, false};
    const Bytes out = fill(c.form, cursor, 0);
    // Only the leading bytes of the first word are compared; what follows is the idle value 0.
    EXPECT_EQ(Bytes(out.begin(), out.begin() + c.first.size()), c.first);
}

using gentest::highPod;
using gentest::lowPod;
// The word 0x8421C3A5 has bytes A5 C3 21 84 from low to high. Plain forms take the low half. SG
// forms take the high half's bytes first (0x21, then 0x84 at width 16), then the low half's. Raw
// passes all four bytes through unmapped.
INSTANTIATE_TEST_SUITE_P(
    Forms, PodFormat,
    ::testing::Values(FormatCase{PodForm::Plain8, {lowPod(0xA5)}},
                      FormatCase{PodForm::Plain16, {lowPod(0xA5), highPod(0xC3)}},
                      FormatCase{PodForm::SG8, {lowPod(0x21), lowPod(0xA5)}},
                      FormatCase{PodForm::SG16,
                                 {lowPod(0x21), highPod(0x84), lowPod(0xA5), highPod(0xC3)}},
                      FormatCase{PodForm::Raw, {0xA5, 0xC3, 0x21, 0x84}}));

// In kLowChannel, bit 4 carries channel bit 0x01, so the reference gives pod byte 0x10; the
// driver's inverseLow table must agree.
TEST_F(Fill, ChannelZeroIsPodBitFourOfByteZero) {
    // Cross-check of the reference itself against a known entry.
    EXPECT_EQ(lowPod(0x01), 0x10);
    EXPECT_EQ(gChannelMaps.inverseLow[0x01], 0x10u);
}

// A length that is not a whole transfer: the pattern, then the idle value to
// the end of the transfer, and nothing read past the pattern.
TEST_F(Fill, ShortPatternIsPaddedWithTheIdleValue) {
    const std::vector<std::uint32_t> words = {0x01, 0x02, 0x03, 0x04, 0x05};
    PatternCursor cursor{pattern(words), 5, 0, false};
    // The idle value 0x0180 splits into low byte 0x80 and high byte 0x01, so every padded sample
    // reads lowPod(0x80), highPod(0x01).
    const Bytes out = fill(PodForm::Plain16, cursor, 0x0180);
    for (std::size_t k = 0; k < 5; ++k) {
        EXPECT_EQ(out[2 * k], lowPod(static_cast<std::uint8_t>(words[k])));
        // The words are all below 0x100, so each high pod byte is highPod(0), which is 0.
        EXPECT_EQ(out[2 * k + 1], 0);
    }
    for (std::size_t k = 5; k < kTransferBytes / 2; ++k) {
        ASSERT_EQ(out[2 * k], lowPod(0x80)) << k;
        ASSERT_EQ(out[2 * k + 1], highPod(0x01)) << k;
    }
    // Without looping, the position stops at the length, 5, and stays there on the next fill.
    EXPECT_EQ(cursor.position, 5u);
    // Used up: the next transfer is idle throughout.
    const Bytes next = fill(PodForm::Plain16, cursor, 0x0180);
    EXPECT_EQ(next[0], lowPod(0x80));
    EXPECT_EQ(cursor.position, 5u);
}

// Looping, a pattern that does not divide the transfer runs on seamlessly.
TEST_F(Fill, LoopingPatternWrapsInsideTheTransfer) {
    const std::vector<std::uint32_t> words = {0x11, 0x22, 0x33};
    // Starting at position 1 makes the output begin with 0x22, hence the (k + 1) % 3 index below.
    PatternCursor cursor{pattern(words), 3, 1, true};
    std::uint32_t wraps = 0;
    const Bytes out = fill(PodForm::Plain8, cursor, 0xEE, &wraps);
    for (std::size_t k = 0; k < out.size(); ++k)
        ASSERT_EQ(out[k], lowPod(static_cast<std::uint8_t>(words[(k + 1) % 3]))) << k;
    // Plain8 spends one word per byte. For example, five bytes from position 1 read indices 1, 2,
    // 0, 1, 2: that is two wraps, (5 + 1) / 3, ending at position (1 + 5) % 3 = 0.
    EXPECT_EQ(wraps, (kTransferBytes + 1) / 3);
    EXPECT_EQ(cursor.position, (1 + kTransferBytes) % 3);
}

TEST_F(Fill, SgIdleWordAlternatesItsTwoSamples) {
    // Position 1 in a one-word, non-looping pattern is already used up, so the whole transfer is
    // idle. The SG idle word 0x00F0000F plays its high half (0xF0) first, then its low half
    // (0x0F).
    PatternCursor cursor{pattern({0x00AA0055}), 1, 1, false};
    const Bytes out = fill(PodForm::SG8, cursor, 0x00F0000F);
    for (std::size_t k = 0; k < out.size(); k += 2) {
        ASSERT_EQ(out[k], lowPod(0xF0)) << k;
        ASSERT_EQ(out[k + 1], lowPod(0x0F)) << k;
    }
}

// ---- CreateVectors ---------------------------------------------------------

std::vector<std::uint32_t> vectorsOf(const Bytes& in) {
    // n + 1 words, and one more that must stay untouched.
    std::vector<std::uint32_t> out(in.size() + 2, 0xDEADBEEF);
    // CreateVectors writes at most one word per input byte plus a zero end word. The extra
    // sentinel slot shows any write beyond n + 1 words.
    CreateVectors(in.data(), out.data(), static_cast<std::uint32_t>(in.size()));
    EXPECT_EQ(out.back(), 0xDEADBEEFu) << "wrote past n + 1 words";
    // A data word is never zero, because its length is at least 1. The first zero found is
    // therefore the end word.
    const auto end = std::find(out.begin(), out.end(), 0u);
    EXPECT_NE(end, out.end()) << "no end word";
    return std::vector<std::uint32_t>(out.begin(), end);
}

// The value goes in bits 12 and up and the length in the low 12 bits, so vec(5, 3) is 0x5003 and
// the longest length is 4095.
constexpr std::uint32_t vec(std::uint8_t v, std::uint32_t n) {
    return std::uint32_t{v} << 12 | n;
}

Bytes run(std::uint8_t v, std::size_t n) {
    return Bytes(n, v);
}
// Taking a by value lets chained sums such as run(...) + Bytes{1} build a fresh vector.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct VectorCase {
    const char* name;
    Bytes in;
    std::vector<std::uint32_t> expected;
};

class Vectors : public ::testing::TestWithParam<VectorCase> {};

TEST_P(Vectors, ExactRuns) {
    EXPECT_EQ(vectorsOf(GetParam().in), GetParam().expected);
}

// Long runs split into 4095-word pieces. 8190 is exactly two full pieces, and 5000 becomes 4095 +
// 905.
INSTANTIATE_TEST_SUITE_P(
    Cases, Vectors,
    ::testing::Values(VectorCase{"FirstAndLastRunsExact", {5, 5, 5, 7, 7}, {vec(5, 3), vec(7, 2)}},
                      VectorCase{"LastRunOfOne", {5, 5, 5, 7}, {vec(5, 3), vec(7, 1)}},
                      VectorCase{"SingleByte", {9}, {vec(9, 1)}},
                      VectorCase{"Alternating", {0, 1, 0}, {vec(0, 1), vec(1, 1), vec(0, 1)}},
                      VectorCase{"RunOf4095Fits", run(3, 4095), {vec(3, 4095)}},
                      VectorCase{"RunOf4096Splits", run(3, 4096), {vec(3, 4095), vec(3, 1)}},
                      VectorCase{"RunOf8190Splits",
                                 run(0xFF, 8190) + Bytes{1},
                                 {vec(0xFF, 4095), vec(0xFF, 4095), vec(1, 1)}},
                      VectorCase{"LongRunBetweenShortOnes",
                                 Bytes{2} + run(4, 5000) + Bytes{2},
                                 {vec(2, 1), vec(4, 4095), vec(4, 905), vec(2, 1)}}),
    [](const ::testing::TestParamInfo<VectorCase>& p) { return std::string(p.param.name); });

TEST(CreateVectorsEdge, NoBytesWritesOnlyTheEndWordAndReadsNothing) {
    // A zero-length heap block: any read from it would fall outside the allocation.
    std::unique_ptr<std::uint8_t[]> empty(new std::uint8_t[0]);
    std::uint32_t out[2] = {0xDEADBEEF, 0xDEADBEEF};
    CreateVectors(empty.get(), out, 0);
    EXPECT_EQ(out[0], 0u);
    EXPECT_EQ(out[1], 0xDEADBEEFu);
    // A null input with length 0 is accepted too and still gets the end word.
    CreateVectors(nullptr, out, 0);
    EXPECT_EQ(out[0], 0u);
}

// Decoding the vectors gives back the bytes, with every length in 1..4095.
TEST(CreateVectorsEdge, RoundTripsRandomPatterns) {
    // A fixed seed makes every round reproducible.
    std::mt19937 rng(27);
    for (int round = 0; round < 50; ++round) {
        Bytes in;
        const int runs = 1 + static_cast<int>(rng() % 40);
        for (int r = 0; r < runs; ++r) {
            // One run in four is up to 10000 long, forcing splits. Neighbouring runs may draw the
            // same value and merge, so only the round trip is checked.
            const std::size_t len = rng() % 4 == 0 ? 1 + rng() % 10000 : 1 + rng() % 20;
            in = in + run(static_cast<std::uint8_t>(rng() % 4), len);
        }
        Bytes back;
        for (std::uint32_t v : vectorsOf(in)) {
            const std::uint32_t len = v & 0xFFF;
            ASSERT_GE(len, 1u);
            // The value byte sits in bits 12 to 19, so any bit at 20 or above means a length
            // overflowed its 12 bits.
            ASSERT_EQ(v >> 20, 0u) << "a length carried into the value";
            back = back + run(static_cast<std::uint8_t>(v >> 12), len);
        }
        ASSERT_EQ(back, in) << "round " << round;
    }
}

}  // namespace
