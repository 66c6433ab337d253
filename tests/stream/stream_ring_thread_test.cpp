// The StreamBufferRing with a real producer and a real consumer thread, as
// the reader thread and a plug-in's worker use it. Run under ThreadSanitizer:
// the slot copies are plain memory, ordered only by the index atomics.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "stream/stream_handlers.h"
#include "stream/stream_ring.h"
#include "stream/worker_flags.h"
#include "stream_block.h"

namespace {

using veltra::gStreamRing;
using veltra::gWorkerFlags;
using veltra::kStreamBufferBytes;
using veltra::streamtest::fillSequenceBlock;
using veltra::streamtest::sequenceOf;

constexpr std::uint32_t kBlocks = 4000;

class StreamRingThreadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gStreamRing.clear();
        gStreamRing.setStreaming(true);
        gWorkerFlags.running.store(1);
    }
    void TearDown() override {
        gWorkerFlags.running.store(0);
        gStreamRing.clear();
    }
};

// A producer that waits for room loses nothing: every block arrives once, in
// order, whole. A fault is reported as a failure once the producer has been
// joined (an assertion that left it running would abort the process).
TEST_F(StreamRingThreadTest, EveryBlockArrivesInOrderAndWhole) {
    std::atomic<bool> quit{false}, done{false};
    std::thread producer([&] {
        std::vector<std::uint8_t> block(kStreamBufferBytes);
        for (std::uint32_t seq = 0; seq < kBlocks; ++seq) {
            fillSequenceBlock(block.data(), seq);
            while (gStreamRing.room() == 0) {
                if (quit.load()) return;
                std::this_thread::yield();
            }
            veltra::DigitalHandleData(block.data(), kStreamBufferBytes);
        }
        done.store(true);
    });
    std::vector<std::uint8_t> out(kStreamBufferBytes);
    std::uint32_t next = 0;
    long wrong = 0;  // the block that came instead of `next`, when one did
    bool inOrder = true;
    while (next < kBlocks && inOrder) {
        if (!gStreamRing.take(out.data())) {
            if (done.load() && gStreamRing.count() == 0) break;
            continue;
        }
        wrong = sequenceOf(out.data());
        inOrder = wrong == static_cast<long>(next);
        next += inOrder ? 1 : 0;
    }
    quit.store(true);
    producer.join();
    ASSERT_TRUE(inOrder) << "block " << next << " torn or out of order: got " << wrong;
    EXPECT_EQ(next, kBlocks) << "blocks lost";
    EXPECT_EQ(gStreamRing.count(), 0u);
    EXPECT_FALSE(gStreamRing.takeOverflow());
}

// A producer that never waits, against a consumer that stalls now and then:
// blocks are dropped whole, the rest arrive in order and whole, and the drops
// are reported.
TEST_F(StreamRingThreadTest, DropsUnderAStallingConsumerAreWholeAndReported) {
    std::atomic<bool> done{false};
    std::thread producer([&] {
        std::vector<std::uint8_t> block(kStreamBufferBytes);
        for (std::uint32_t seq = 0; seq < kBlocks; ++seq) {
            fillSequenceBlock(block.data(), seq);
            veltra::DigitalHandleData(block.data(), kStreamBufferBytes);
        }
        done.store(true);
    });
    std::vector<std::uint8_t> out(kStreamBufferBytes);
    long last = -1, wrong = 0;
    bool inOrder = true;
    std::uint32_t received = 0, reports = 0, stalls = 0;
    while (inOrder) {
        if (gStreamRing.takeOverflow()) ++reports;
        if (!gStreamRing.take(out.data())) {
            if (done.load() && gStreamRing.count() == 0) break;
            continue;
        }
        wrong = sequenceOf(out.data());
        inOrder = wrong > last;
        if (!inOrder) break;
        last = wrong;
        ++received;
        if (received % 500 == 0 && stalls < 4) {
            // Stall until the ring is full, and a little longer, so the
            // producer must drop.
            ++stalls;
            while (gStreamRing.room() != 0 && !done.load()) std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    producer.join();
    ASSERT_TRUE(inOrder) << "torn or out of order: " << wrong << " after " << last;
    if (gStreamRing.takeOverflow()) ++reports;
    const std::uint32_t dropped = kBlocks - received;
    ASSERT_GT(dropped, 0u);
    EXPECT_GE(reports, 1u);
    EXPECT_LE(reports, dropped);
}

}  // namespace
