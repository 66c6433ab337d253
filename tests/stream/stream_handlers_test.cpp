// The stream handlers on the driver's ring, called directly as a reader thread
// would call them.
#include "stream/stream_handlers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "link/channel_maps.h"
#include "stream/stream_ring.h"
#include "stream/worker_flags.h"
#include "stream_block.h"

namespace {

using veltra::DigitalHandleData;
using veltra::ExtHandleData;
using veltra::gStreamRing;
using veltra::gWorkerFlags;
using veltra::kStreamBufferBytes;
using veltra::streamtest::fillSequenceBlock;
using veltra::streamtest::sequenceOf;

// Each test starts on a cleared ring with streaming on and running set, since the handlers hand on
// nothing once running is clear; the channel maps are built because ExtHandleData maps every byte
// through them. TearDown removes the capture path so that a later test's digital blocks go to the
// ring again.
class StreamHandlersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        veltra::buildChannelMaps();
        gStreamRing.clear();
        gStreamRing.setStreaming(true);
        gWorkerFlags.running.store(1);
    }
    void TearDown() override {
        gWorkerFlags.running.store(0);
        gStreamRing.clear();
        veltra::setDigitalCapturePath(nullptr);
    }
    std::vector<std::uint8_t> block = std::vector<std::uint8_t>(kStreamBufferBytes);
    std::vector<std::uint8_t> out = std::vector<std::uint8_t>(kStreamBufferBytes);
};

// A sequence-numbered block shows any torn, shifted or changed word when the copy is compared byte
// for byte.
TEST_F(StreamHandlersTest, DigitalBlockGoesIntoTheRingUnchanged) {
    fillSequenceBlock(block.data(), 7);
    DigitalHandleData(block.data(), kStreamBufferBytes);
    ASSERT_EQ(gStreamRing.count(), 1u);
    ASSERT_TRUE(gStreamRing.take(out.data()));
    EXPECT_EQ(out, block);
}

// A block that arrives after the stop is dropped without counting as a loss: nothing reaches the
// ring and the overflow flag stays clear.
TEST_F(StreamHandlersTest, NothingIsHandedOnOnceRunningIsClear) {
    gWorkerFlags.running.store(0);
    fillSequenceBlock(block.data(), 1);
    DigitalHandleData(block.data(), kStreamBufferBytes);
    ExtHandleData(block.data(), 1000);
    EXPECT_EQ(gStreamRing.count(), 0u);
    EXPECT_FALSE(gStreamRing.takeOverflow());
}

// The ring has 400 slots but holds at most 399 blocks, so of 405 blocks the last 6 are dropped
// whole, the flag reads 0x80, and blocks 0 to 398 come out in order.
TEST_F(StreamHandlersTest, FullRingDropsWholeBlocksAndKeepsTheOldOnes) {
    for (std::uint32_t seq = 0; seq < 405; ++seq) {
        fillSequenceBlock(block.data(), seq);
        DigitalHandleData(block.data(), kStreamBufferBytes);
    }
    EXPECT_EQ(gStreamRing.count(), 399u);
    EXPECT_EQ(gStreamRing.overflowFlag(), 0x80);
    for (long seq = 0; seq < 399; ++seq) {
        ASSERT_TRUE(gStreamRing.take(out.data()));
        ASSERT_EQ(sequenceOf(out.data()), seq);
    }
}

// The callback is a captureless lambda, so what it sees is kept in statics. With streaming off the
// block goes to the capture path instead of the ring, with gHandlerLock held and the full length,
// and the lock is free again afterwards.
TEST_F(StreamHandlersTest, CaptureBlocksGoToTheCapturePathUnderTheLock) {
    static int calls;
    static bool lockHeld;
    calls = 0;
    lockHeld = false;
    veltra::setDigitalCapturePath([](const std::uint8_t*, std::uint32_t length) {
        ++calls;
        lockHeld = veltra::gHandlerLock.held() && length == kStreamBufferBytes;
    });
    gStreamRing.setStreaming(false);
    DigitalHandleData(block.data(), kStreamBufferBytes);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(lockHeld);
    EXPECT_EQ(gStreamRing.count(), 0u);
    EXPECT_FALSE(veltra::gHandlerLock.held());
}

struct ExtCase {
    std::uint32_t length;
    // Whole 4-byte words only: a length of 1003 copies 1000 bytes, and a length of 3 copies none.
    std::uint32_t copied;  // bytes that reach the slot
};

class ExtHandleDataTest : public StreamHandlersTest,
                          public ::testing::WithParamInterface<ExtCase> {};

// The bytes come out in channel order, as many whole words as arrived; the
// rest of the slot keeps the bytes of the block that was there before.
TEST_P(ExtHandleDataTest, MapsWholeWordsAndKeepsTheRestOfTheSlot) {
    const ExtCase c = GetParam();
    // An older block in slot 0: run the ring once round so the next block
    // lands on it again.
    std::vector<std::uint8_t> older(kStreamBufferBytes, 0xC3);
    // 400 blocks of 0xC3, each taken at once, bring the write index back round to 0, so the next
    // block lands on a slot that still holds 0xC3.
    for (std::uint32_t i = 0; i < veltra::kStreamRingSlots; ++i) {
        DigitalHandleData(older.data(), kStreamBufferBytes);
        ASSERT_TRUE(gStreamRing.take(out.data()));
    }
    ASSERT_EQ(gStreamRing.writeIndex(), 0u);

    // The byte pattern i * 7 wraps at 256, e.g. byte 37 is 259 & 0xFF = 3, so most bytes differ
    // from their neighbours and a shifted copy shows.
    for (std::uint32_t i = 0; i < kStreamBufferBytes; ++i)
        block[i] = static_cast<std::uint8_t>(i * 7);
    ExtHandleData(block.data(), c.length);
    // Less than one whole word publishes no block at all.
    if (c.copied == 0) {
        EXPECT_EQ(gStreamRing.count(), 0u);
        return;
    }
    ASSERT_TRUE(gStreamRing.take(out.data()));
    for (std::uint32_t i = 0; i < c.copied; ++i)
        ASSERT_EQ(out[i], veltra::gChannelMaps.low[block[i]]) << i;
    // The bytes past the copied words are untouched and still hold the older block.
    for (std::uint32_t i = c.copied; i < kStreamBufferBytes; ++i) ASSERT_EQ(out[i], 0xC3) << i;
}

INSTANTIATE_TEST_SUITE_P(Lengths, ExtHandleDataTest,
                         ::testing::Values(ExtCase{1000, 1000}, ExtCase{1003, 1000},
                                           ExtCase{kStreamBufferBytes, kStreamBufferBytes},
                                           ExtCase{4, 4}, ExtCase{3, 0}, ExtCase{0, 0}));

// Even 8-byte blocks take a whole slot each: 399 fill the ring with no loss, and the next one is
// dropped and reported.
TEST_F(StreamHandlersTest, ExtHandleDataDropsWhenFull) {
    for (int i = 0; i < 399; ++i) ExtHandleData(block.data(), 8);
    EXPECT_FALSE(gStreamRing.takeOverflow());
    ExtHandleData(block.data(), 8);
    EXPECT_EQ(gStreamRing.count(), 399u);
    EXPECT_TRUE(gStreamRing.takeOverflow());
}

}  // namespace
