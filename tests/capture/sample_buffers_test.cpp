/*
 * Checks the sample buffers behind the exported readers. MakeBuffer and MakeBufferSG make a buffer
 * filled with 0xCCCCCCCC current only for the whole-block sizes listed, and a refused call keeps
 * the old state. DeleteBuffer forgets the current buffer. LoggedData, LoggedDataSG and ScopeData
 * clamp their index to the last word and read 0 with no buffer. GetMaxBufferSize follows the
 * memory pinned through setAvailableMemoryProvider.
 */
#include <algorithm>
#include <cstdint>

#include "capture_fixture.h"
#include "veltra.h"

namespace veltra::test {
namespace {

using SampleBuffers = CaptureFixture;

// An SG request counts 16-bit samples, two to a word, so 131,072 of them make 65,536 words.
struct MakeCase {
    bool sg;
    std::uint32_t n;
    bool made;
    std::uint32_t words;
};

TEST_F(SampleBuffers, MakeBufferAcceptsOnlyWholeBlocks) {
    const MakeCase cases[] = {
        {false, 65536, true, 65536}, {false, 0, true, 0},         {false, 100000, false, 0},
        {false, 65537, false, 0},    {true, 131072, true, 65536}, {true, 0, true, 0},
        {true, 100000, false, 0},
    };
    for (const MakeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.sg ? "MakeBufferSG(" : "MakeBuffer(") << c.n << ")");
        // A previous state that a refused call must leave alone.
        std::uint32_t* before = useBuffer(3, 7);
        gCapture.captureLength = 2;

        std::uint32_t* p = c.sg ? MakeBufferSG(c.n) : MakeBuffer(c.n);
        if (!c.made) {
            EXPECT_EQ(p, nullptr);
            EXPECT_EQ(gCapture.sampleBuffer, before);
            EXPECT_EQ(gCapture.bigBufferLength, 3u);
            EXPECT_EQ(gCapture.captureLength, 2u);
            continue;
        }
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(gCapture.sampleBuffer, p);
        EXPECT_EQ(gCapture.bigBufferLength, c.words);
        EXPECT_EQ(gCapture.captureLength, c.words);
        EXPECT_TRUE(std::all_of(p, p + c.words, [](std::uint32_t w) { return w == 0xCCCCCCCCu; }));
        EXPECT_EQ(DeleteBuffer(p), 1);
    }
}

TEST_F(SampleBuffers, FilledBufferReadsBackAsNegativeWord) {
    std::uint32_t* p = MakeBuffer(65536);
    ASSERT_NE(p, nullptr);
    // 0xCCCCCCCC read as a signed word is 3,435,973,836 - 2^32 = -858,993,460. SG sample 131,071
    // is odd, so it reads the low half of word 65,535.
    EXPECT_EQ(LoggedData(0), -858993460);
    EXPECT_EQ(LoggedData(65535), -858993460);
    EXPECT_EQ(LoggedDataSG(131071), 0xCCCC);
    DeleteBuffer(p);
}

TEST_F(SampleBuffers, DeleteOfCurrentBufferForgetsIt) {
    EXPECT_EQ(DeleteBuffer(nullptr), 0);

    std::uint32_t* other = MakeBuffer(65536);
    std::uint32_t* current = MakeBuffer(65536);
    ASSERT_NE(other, nullptr);
    ASSERT_NE(current, nullptr);

    // Freeing a buffer that is no longer current keeps the current one.
    EXPECT_EQ(DeleteBuffer(other), 1);
    EXPECT_EQ(gCapture.sampleBuffer, current);
    EXPECT_EQ(gCapture.bigBufferLength, 65536u);

    EXPECT_EQ(DeleteBuffer(current), 1);
    EXPECT_EQ(gCapture.sampleBuffer, nullptr);
    EXPECT_EQ(gCapture.bigBufferLength, 0u);
    EXPECT_EQ(gCapture.captureLength, 0u);
    // Readers now see no buffer; under ASan a read of the freed one fails.
    EXPECT_EQ(LoggedData(5), 0);
    EXPECT_EQ(LoggedDataSG(5), 0);
    EXPECT_EQ(ScopeData(5, 1), 0);
    EXPECT_EQ(DemoData(), 1);
    const std::uint8_t step[] = {0x01, 0x01};
    EXPECT_EQ(SearchForTrigger(step, 1, 10, 0), -1);
}

TEST_F(SampleBuffers, ReadersClampToTheLastWord) {
    std::uint32_t* buf = useBuffer(6);
    for (std::uint32_t i = 0; i < 6; ++i) buf[i] = 0xA1B2'0000u * (i + 1) + 0x1111u * i;
    buf[5] = 0x8F7E'ABCDu;

    // Index 5 is the last word; 11 and 0xFFFFFFFF lie past it and read that same word.
    struct Case {
        std::uint32_t i;
        std::int32_t logged;
    } logged[] = {{0, static_cast<std::int32_t>(buf[0])},
                  {3, static_cast<std::int32_t>(buf[3])},
                  {5, static_cast<std::int32_t>(0x8F7EABCDu)},
                  {6 + 5, static_cast<std::int32_t>(0x8F7EABCDu)},
                  {0xFFFFFFFFu, static_cast<std::int32_t>(0x8F7EABCDu)}};
    for (const Case& c : logged) EXPECT_EQ(LoggedData(c.i), c.logged) << "i=" << c.i;

    // SG sample i is a half of word i / 2, the high half when i is even. So 4 and 5 split word 2,
    // 10 and 11 split word 5, and 12 would be word 6, so it clamps to the low half of the last
    // word.
    struct SgCase {
        std::uint32_t i;
        std::int32_t value;
    } sg[] = {{4, static_cast<std::int32_t>(buf[2] >> 16)},
              {5, static_cast<std::int32_t>(buf[2] & 0xFFFF)},
              {10, 0x8F7E},
              {11, 0xABCD},
              {12, 0xABCD},  // past the end: the low half of the last word
              {0xFFFFFFFFu, 0xABCD}};
    for (const SgCase& c : sg) EXPECT_EQ(LoggedDataSG(c.i), c.value) << "i=" << c.i;
}

TEST_F(SampleBuffers, ScopeDataSelectsTheAnalogCode) {
    std::uint32_t* buf = useBuffer(8);
    // CH1 codes 0x40 + i sit in bits 16-23, and CH2 codes 0xC0 + i in bits 24-31.
    for (std::uint32_t i = 0; i < 8; ++i) buf[i] = (0xC0u + i) << 24 | (0x40u + i) << 16 | 0xFFFFu;
    struct Case {
        std::int32_t i;
        std::uint32_t ch;
        std::int32_t code;
    } cases[] = {
        {-1, 1, 0},   {-1, 2, 0},   {5, 1, 0x45},    {5, 2, 0xC5}, {5, 7, 0xC5},
        {5, 0, 0xC5}, {8, 1, 0x47}, {1000, 2, 0xC7}, {0, 1, 0x40}, {INT32_MIN, 1, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ScopeData(c.i, c.ch), c.code) << c.i << "," << c.ch;
}

TEST_F(SampleBuffers, EmptyBufferReadsZero) {
    // An empty buffer is still a non-null pointer, and every reader gives 0 for it.
    std::uint32_t* p = MakeBuffer(0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(LoggedData(0), 0);
    EXPECT_EQ(LoggedData(7), 0);
    EXPECT_EQ(LoggedDataSG(0), 0);
    EXPECT_EQ(ScopeData(0, 1), 0);
    EXPECT_EQ(ScopeData(3, 2), 0);
    EXPECT_EQ(DeleteBuffer(p), 1);
}

TEST_F(SampleBuffers, ClearScopeDataZeroesOnlyTheSecondBuffer) {
    // Nothing made a second buffer: nothing is written.
    useBuffer(4, 9);
    EXPECT_EQ(ClearScopeData(), 1);

    auto second = std::make_unique<std::uint32_t[]>(5);
    std::fill_n(second.get(), 5, 0xDEADBEEFu);
    // Five words against a current buffer of four: ClearScopeData zeroes four of them, and the
    // main buffer keeps its 9.
    gCapture.secondBuffer = second.get();
    EXPECT_EQ(ClearScopeData(), 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(second[i], 0u) << i;
    EXPECT_EQ(second[4], 0xDEADBEEFu);
    EXPECT_EQ(LoggedData(0), 9);
}

// Available memory in bytes, pinned by the test.
std::uint64_t gPinnedMemory = 0;
std::uint64_t pinnedMemory() {
    return gPinnedMemory;
}

struct MemoryCase {
    std::uint64_t available;
    std::uint32_t words;
    std::uint32_t samplesSG;
};

class MaxBufferSize : public CaptureFixture, public testing::WithParamInterface<MemoryCase> {};

TEST_P(MaxBufferSize, FollowsAvailableMemory) {
    gPinnedMemory = GetParam().available;
    setAvailableMemoryProvider(&pinnedMemory);
    EXPECT_EQ(GetMaxBufferSize(), GetParam().words);
    EXPECT_EQ(GetMaxBufferSizeSG(), GetParam().samplesSG);
}

constexpr std::uint64_t kGiB = 1ull << 30;

// Every case fits this rule: usable bytes = available - 32,000,000, at least 6,000,000, rounded
// down to 65,536-byte blocks and divided by 4, with the SG count twice that. The floor is 91
// blocks, or 1,490,944 words. At 9 GiB, doubling the word count passes 2^32, so the SG count stops
// at 0xFFFF0000.
INSTANTIATE_TEST_SUITE_P(
    Memory, MaxBufferSize,
    testing::Values(
        // Little memory: the floor of 38,000,000 bytes less the reserve.
        MemoryCase{0, 1'490'944, 2'981'888}, MemoryCase{37'999'999, 1'490'944, 2'981'888},
        MemoryCase{38'000'000, 1'490'944, 2'981'888},
        // 68,000,000 usable bytes round down to 1,037 blocks.
        MemoryCase{100'000'000, 16'990'208, 33'980'416},
        // 9 GiB: the word count fits, the SG count saturates.
        MemoryCase{9 * kGiB, static_cast<std::uint32_t>((9 * kGiB - 32'047'104) / 4), 0xFFFF0000u},
        // Far more than 32 bits can count: saturates instead of wrapping.
        MemoryCase{64 * kGiB, 0xFFFF0000u, 0xFFFF0000u},
        MemoryCase{~0ull, 0xFFFF0000u, 0xFFFF0000u}));

// With the provider cleared, GetMaxBufferSize still gives at least the floor.
TEST(SystemMemory, ReportsSomething) {
    setAvailableMemoryProvider(nullptr);
    EXPECT_GT(availablePhysicalMemory(), 0u);
    EXPECT_GE(GetMaxBufferSize(), 1'490'944u);
}

}  // namespace
}  // namespace veltra::test
