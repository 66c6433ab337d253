// The StreamBufferRing on its own, one thread: emptiness, the 399-block
// limit and the overflow report, index wrap, order, and the copy of whole
// slots.
#include "stream/stream_ring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "stream_block.h"

namespace {

using veltra::kStreamBufferBytes;
using veltra::kStreamBufferWords;
using veltra::kStreamRingCapacity;
using veltra::kStreamRingSlots;
using veltra::StreamBufferRing;
using veltra::streamtest::fillSequenceBlock;

// Gives -1 for a block whose words disagree, so a torn block never matches a sequence number.
long blockSequence(const std::uint8_t* src) {
    return veltra::streamtest::sequenceOf(src);
}

// Pushes as a producer does: a null slot from reserve means the ring is full, and markOverflow
// records the dropped block; otherwise the slot is filled and publish makes it visible to take.
bool push(StreamBufferRing& ring, std::uint32_t seq) {
    std::uint8_t* slot = ring.reserve();
    if (!slot) {
        ring.markOverflow();
        return false;
    }
    fillSequenceBlock(slot, seq);
    ring.publish();
    return true;
}

// A fresh ring per test, so no index or overflow flag carries over.
class StreamRingTest : public ::testing::Test {
  protected:
    std::unique_ptr<StreamBufferRing> ring = std::make_unique<StreamBufferRing>();
    std::vector<std::uint8_t> dst = std::vector<std::uint8_t>(kStreamBufferBytes);
};

TEST_F(StreamRingTest, EmptyRingLeavesDestinationUntouched) {
    std::memset(dst.data(), 0x5A, dst.size());
    EXPECT_FALSE(ring->take(dst.data()));
    EXPECT_EQ(ring->count(), 0u);
    EXPECT_EQ(ring->room(), kStreamRingCapacity);
    for (std::uint8_t b : dst) ASSERT_EQ(b, 0x5A);
}

// One slot always stays empty, so 399 blocks fill the ring; the 21 later pushes fail, the flag
// reads 0x80, and takeOverflow reports the loss once and then clears it.
TEST_F(StreamRingTest, WithoutConsumerHolds399ThenDropsAndReportsOnce) {
    for (std::uint32_t seq = 0; seq < 399; ++seq) ASSERT_TRUE(push(*ring, seq)) << seq;
    EXPECT_EQ(ring->count(), 399u);
    EXPECT_EQ(ring->room(), 0u);
    EXPECT_EQ(ring->overflowFlag(), 0);

    for (std::uint32_t seq = 399; seq < 420; ++seq) EXPECT_FALSE(push(*ring, seq));
    EXPECT_EQ(ring->count(), 399u);
    EXPECT_EQ(ring->overflowFlag(), 0x80);
    EXPECT_TRUE(ring->takeOverflow());
    EXPECT_FALSE(ring->takeOverflow());

    // The blocks already held stayed, oldest first.
    for (std::uint32_t seq = 0; seq < 399; ++seq) {
        ASSERT_TRUE(ring->take(dst.data()));
        ASSERT_EQ(blockSequence(dst.data()), seq);
    }
    EXPECT_FALSE(ring->take(dst.data()));

    // A later drop is reported again.
    for (std::uint32_t seq = 0; seq < 400; ++seq) push(*ring, seq);
    EXPECT_TRUE(ring->takeOverflow());
    EXPECT_FALSE(ring->takeOverflow());
}

// One push and one take per step, 400 times, moves both indices round the 400 slots back to 0.
TEST_F(StreamRingTest, IndicesWrapAfter400BlocksTakenAsTheyCome) {
    for (std::uint32_t seq = 0; seq < kStreamRingSlots; ++seq) {
        ASSERT_TRUE(push(*ring, seq));
        EXPECT_EQ(ring->count(), 1u);
        ASSERT_TRUE(ring->take(dst.data()));
        ASSERT_EQ(blockSequence(dst.data()), seq);
        EXPECT_EQ(ring->count(), 0u);
    }
    EXPECT_EQ(ring->readIndex(), 0u);
    EXPECT_EQ(ring->writeIndex(), 0u);
}

// Count and room across the wrap, where write < read.
TEST_F(StreamRingTest, CountAndRoomAcrossTheWrap) {
    std::uint32_t seq = 0;
    for (; seq < 390; ++seq) push(*ring, seq);
    for (int i = 0; i < 380; ++i) ring->take(dst.data());  // read = 380, write = 390
    // 390 + 25 = 415, which wraps to 415 - 400 = 15; count is then 15 + 400 - 380 = 35 and room is
    // 399 - 35 = 364.
    for (int i = 0; i < 25; ++i) push(*ring, seq++);       // write = 15
    EXPECT_EQ(ring->writeIndex(), 15u);
    EXPECT_EQ(ring->readIndex(), 380u);
    EXPECT_EQ(ring->count(), 35u);
    EXPECT_EQ(ring->room(), 364u);
    for (long want = 380; want < 415; ++want) {
        ASSERT_TRUE(ring->take(dst.data()));
        EXPECT_EQ(blockSequence(dst.data()), want);
    }
    EXPECT_EQ(ring->count(), 0u);
}

// 405 pushes leave the ring full with an overflow pending; clear drops both the blocks and the
// pending report.
TEST_F(StreamRingTest, ClearEmptiesAndForgetsOverflow) {
    for (std::uint32_t seq = 0; seq < 405; ++seq) push(*ring, seq);
    ring->clear();
    EXPECT_EQ(ring->count(), 0u);
    EXPECT_EQ(ring->readIndex(), 0u);
    EXPECT_EQ(ring->writeIndex(), 0u);
    EXPECT_FALSE(ring->takeOverflow());
    EXPECT_FALSE(ring->take(dst.data()));
}

}  // namespace
