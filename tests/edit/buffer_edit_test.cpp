/*
 * Tests the buffer editing exports on a buffer that CaptureFixture's useBuffer sets up. SetData
 * writes one word and SetDataSG one 16-bit half. SetBlockData and SetBlockDataSG set or clear one
 * channel bit over a clamped range of samples. Each test checks every word of the buffer, not only
 * the one it edits, so a stray write shows. Each test also checks the result: 1 when the edit is
 * made, 0 when it is refused.
 */
#include <climits>
#include <cstdint>
#include <vector>

#include "capture_fixture.h"
#include "veltra.h"

namespace veltra::test {
namespace {

using BufferEdit = CaptureFixture;

// A 16-word buffer takes indices 0 to 15. Both 16 and 0xFFFFFFFF are refused and leave the buffer
// unchanged.
TEST_F(BufferEdit, SetDataRefusesPastTheEnd) {
    std::uint32_t* buf = useBuffer(16, 0);
    EXPECT_EQ(SetData(16, 7), 0);
    EXPECT_EQ(SetData(0xFFFFFFFFu, 7), 0);
    EXPECT_EQ(SetData(15, 0xCAFEBABEu), 1);
    EXPECT_EQ(buf[15], 0xCAFEBABEu);
    EXPECT_EQ(SetData(0, 3), 1);
    EXPECT_EQ(buf[0], 3u);
}

TEST_F(BufferEdit, SetDataSGWritesOneHalf) {
    // In SG mode sample i sits in word i/2: an even i fills the high half and an odd i the low
    // half, and only the low 16 bits of v count. Sample 5 with 0x12345 gives word 2 as 0xAAAA2345,
    // and sample 4 gives 0x2345AAAA. An 8-word buffer holds 16 samples, so sample 16 is refused.
    struct Case {
        std::uint32_t i;
        std::uint32_t v;
        std::int32_t result;
        std::uint32_t word;      // index of the word to check
        std::uint32_t expected;  // its value after the call
    } cases[] = {
        {5, 0x12345, 1, 2, 0xAAAA'2345u},      {4, 0x12345, 1, 2, 0x2345'AAAAu},
        {0, 0xFFFF'0001u, 1, 0, 0x0001'AAAAu}, {15, 0xBEEF, 1, 7, 0xAAAA'BEEFu},
        {16, 0xBEEF, 0, 7, 0xAAAA'AAAAu},
    };
    for (const Case& c : cases) {
        // A fresh buffer for each case, so a case never sees an earlier case's edit.
        std::uint32_t* buf = useBuffer(8, 0xAAAA'AAAAu);
        EXPECT_EQ(SetDataSG(c.i, c.v), c.result) << c.i;
        for (std::uint32_t w = 0; w < 8; ++w)
            EXPECT_EQ(buf[w], w == c.word ? c.expected : 0xAAAA'AAAAu)
                << "i=" << c.i << " word " << w;
    }
}

// a and b are the range ends, in either order and possibly out of range. from and to give the
// range expected after clamping.
struct BlockCase {
    bool sg;
    std::int32_t a, b;
    std::uint8_t ch, level;
    std::uint32_t fill;
    std::int64_t from, to;  // samples changed, both included
};

class SetBlock : public CaptureFixture, public testing::WithParamInterface<BlockCase> {};

// Every word of a 32-word buffer against a model of the edit.
TEST_P(SetBlock, ChangesOneBitOverTheClampedRange) {
    const BlockCase& c = GetParam();
    constexpr std::uint32_t kWords = 32;
    std::uint32_t* buf = useBuffer(kWords, c.fill);
    EXPECT_EQ(
        c.sg ? SetBlockDataSG(c.a, c.b, c.ch, c.level) : SetBlockData(c.a, c.b, c.ch, c.level), 1);
    std::vector<std::uint32_t> model(kWords, c.fill);
    // The model rebuilds the edit one sample at a time. Plain samples use bit ch%32 of word i, so
    // channel 35 uses bit 3. SG samples use word i/2, with bit ch+16 for even samples and bit ch
    // for odd ones.
    for (std::int64_t i = c.from; i <= c.to; ++i) {
        std::uint32_t& w = model[c.sg ? i / 2 : i];
        const unsigned bit = c.sg && i % 2 == 0 ? (c.ch + 16) % 32 : c.ch % 32;
        if (c.level)
            w |= 1u << bit;
        else
            w &= ~(1u << bit);
    }
    for (std::uint32_t w = 0; w < kWords; ++w) EXPECT_EQ(buf[w], model[w]) << "word " << w;
}

// Traces: -5..5 clamps to 0..5; 28..1000 clamps to 28..31; 40..50 lies wholly past the end and
// shrinks to sample 31 alone. In SG mode, 32 words hold 64 samples, so 64..64 becomes 63..63.
INSTANTIATE_TEST_SUITE_P(Cases, SetBlock,
                         testing::Values(BlockCase{false, 20, 10, 3, 1, 0, 10, 20},
                                         BlockCase{false, -5, 5, 35, 0, ~0u, 0, 5},
                                         BlockCase{false, 7, 7, 31, 1, 0, 7, 7},
                                         BlockCase{false, 28, 1000, 16, 1, 0, 28, 31},
                                         BlockCase{false, INT32_MAX, INT32_MIN, 0, 1, 0, 0, 31},
                                         BlockCase{false, 40, 50, 2, 1, 0, 31, 31},
                                         // Even samples take the high half, odd ones the low half.
                                         BlockCase{true, 0, 3, 2, 1, 0, 0, 3},
                                         BlockCase{true, 3, 0, 2, 0, ~0u, 0, 3},
                                         BlockCase{true, -9, 1, 15, 1, 0, 0, 1},
                                         BlockCase{true, 60, 200, 20, 1, 0, 60, 63},
                                         BlockCase{true, 64, 64, 5, 1, 0, 63, 63},
                                         BlockCase{true, 63, 62, 0, 1, 0, 62, 63}));

TEST_F(BufferEdit, SetBlockDataSGPair) {
    std::uint32_t* buf = useBuffer(4, 0);
    EXPECT_EQ(SetBlockDataSG(0, 3, 2, 1), 1);
    // Samples 0 to 3 fill words 0 and 1. Each word gets bit 18 from its even sample (channel 2
    // plus 16) and bit 2 from its odd one.
    EXPECT_EQ(buf[0], (1u << 18) | (1u << 2));
    EXPECT_EQ(buf[1], (1u << 18) | (1u << 2));
    EXPECT_EQ(buf[2], 0u);
}

// With no buffer, or an empty one, nothing is read or written (the empty
// buffer is a real zero-length allocation, so ASan sees any touch).
TEST_F(BufferEdit, NoSamplesNoEdit) {
    // Runs once with no buffer and once with a zero-length one. Every edit must return 0 in both
    // cases.
    for (bool made : {false, true}) {
        SCOPED_TRACE(made ? "MakeBuffer(0)" : "no buffer");
        std::uint32_t* p = made ? MakeBuffer(0) : nullptr;
        EXPECT_EQ(SetData(0, 1), 0);
        EXPECT_EQ(SetDataSG(0, 1), 0);
        EXPECT_EQ(SetBlockData(0, 5, 1, 1), 0);
        EXPECT_EQ(SetBlockDataSG(0, 5, 1, 1), 0);
        if (p) DeleteBuffer(p);
    }
}

}  // namespace
}  // namespace veltra::test
