// The reader threads on their own: the simulated pod is told to sample
// directly (no firmware), a reader thread is launched as a start function
// launches it, and the test takes the blocks as a plug-in's worker does.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "link/channel_maps.h"
#include "link/transfer_queue.h"
#include "sim/sequence_stimulus.h"
#include "stream/stream_readers.h"
#include "stream/worker_flags.h"
#include "stream/worker_threads.h"
#include "streaming_fixture.h"

namespace {

using namespace veltra;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class ReaderThreads : public streamtest::StreamingFixture {
  protected:
    void TearDown() override {
        stop();
        StreamingFixture::TearDown();
    }

    void launch(int (*reader)(usb::Endpoint*), unsigned channels = 8, double rate = 24e6) {
        markEverySlot();
        launchOnTheRingAsItIs(reader, channels, rate);
    }

    // launch() without marking the slots first, for tests that look at no
    // block.
    void launchOnTheRingAsItIs(int (*reader)(usb::Endpoint*), unsigned channels = 8,
                               double rate = 24e6) {
        startReader(reader);
        go(channels, rate);
    }

    // Every slot starts with bytes that belong to no stream, so a short
    // block's stale tail never looks like a continuation of the stream.
    void markEverySlot() {
        gStreamRing.clear();
        for (std::uint32_t i = 0; i < kStreamRingSlots; ++i) {
            std::fill_n(gStreamRing.reserve(), kStreamBufferBytes, 0xEE);
            gStreamRing.publish();
            gStreamRing.take(block.data());
        }
    }

    // As a start function does before it sends GO.
    void startReader(int (*reader)(usb::Endpoint*)) {
        gStreamRing.setStreaming(true);
        gStreamRing.clear();
        beginWorkerActivity();
        if (reader == &StreamProcDigital) gWorkerFlags.digitalDone.store(0);
        usb::Endpoint* ep = sampleEndpoint();
        launchWorker([reader, ep] { reader(ep); });
    }

    // The pod takes GO and samples.
    void go(unsigned channels = 8, double rate = 24e6) {
        pod->startSampling(rate, channels);
        gWorkerFlags.podSending.store(1);
    }

    // Takes 30 blocks and stops: the stream from its first sample, with no
    // gap and no loss reported.
    void expectTheStreamWholeFromItsStart() {
        std::uint32_t first = 0;
        const Taken t = takeBlocks(30, &first);
        ASSERT_TRUE(stop());
        EXPECT_EQ(first, 0u);
        EXPECT_EQ(t.gaps, 0);
        EXPECT_EQ(t.reports, 0);
        EXPECT_FALSE(gStreamRing.takeOverflow());
    }

    // As a stop function: clear running, wait for allStopped, reap.
    bool stop() {
        const bool ended = stopWorkers(kStopLimitMs);
        reapWorkers(kStopLimitMs);
        return ended;
    }
};

TEST_F(ReaderThreads, DigitalReaderHandsOnTheRawStreamInOrder) {
    launch(&StreamProcDigital);
    const Taken t = takeBlocks(400);
    ASSERT_TRUE(stop());
    if (t.gaps > 0) {
        EXPECT_GE(t.reports + (gStreamRing.takeOverflow() ? 1 : 0), 1);
    }
    EXPECT_EQ(gWorkerFlags.digitalDone.load(), 1);
}

TEST_F(ReaderThreads, ExternalReaderHandsOnBlocksInChannelOrder) {
    launch(&ExtStreamProc);
    const Taken t = takeBlocks(100, nullptr, true);
    ASSERT_TRUE(stop());
    if (t.gaps > 0) {
        EXPECT_GE(t.reports + (gStreamRing.takeOverflow() ? 1 : 0), 1);
    }
}

// After a stop the reader hands on nothing more and leaves no transfer queued:
// the pod, still sampling, delivers nothing further.
TEST_F(ReaderThreads, AfterTheStopNothingMoves) {
    launch(&StreamProcDigital);
    ASSERT_TRUE(waitFor([] { return gStreamRing.count() >= 10; }));
    ASSERT_TRUE(stop());
    const std::uint32_t count = gStreamRing.count();
    const auto delivered = pod->samplesBytesDelivered();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(gStreamRing.count(), count);
    EXPECT_EQ(pod->samplesBytesDelivered(), delivered);
    EXPECT_TRUE(pod->sampling());
}

// The USB layer's delivery thread starved for three of the reader's waits
// while the pod goes on sampling into the transfers queued (at 2 MHz the 32
// of them hold a second): the completions are late, not lost. The reader
// must not take the silence for a stall, whose abort would throw them away.
TEST_F(ReaderThreads, DeliveryHeldBackPastTheWaitLosesNothing) {
    pod->setSpeed(1.0);
    launch(&StreamProcDigital, 8, 2e6);
    ASSERT_TRUE(waitFor([] { return gStreamRing.count() >= 2; }));
    pod->holdDelivery(std::chrono::milliseconds(3 * kDigitalWaitMs));
    ASSERT_NO_FATAL_FAILURE(expectTheStreamWholeFromItsStart());
}

// The reader starts before GO is sent; a GO that a busy machine delays past
// the reader's wait is no stall, and nothing is reported lost.
TEST_F(ReaderThreads, GoLaterThanTheWaitIsNoStall) {
    markEverySlot();
    startReader(&StreamProcDigital);
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * kDigitalWaitMs));
    EXPECT_EQ(gStreamRing.count(), 0u);
    pod->setSpeed(1.0);
    go(8, 2e6);
    ASSERT_NO_FATAL_FAILURE(expectTheStreamWholeFromItsStart());
}

struct FaultCase {
    const char* name;
    sim::Fault fault;
    bool external;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class ReaderFault : public ReaderThreads, public ::testing::WithParamInterface<FaultCase> {};

// A transfer that stalls past the wait time-out, fails, or comes back short is
// never handed on as a full block: every block in the ring is fresh and in
// order, and the loss is reported through the overflow flag. A stall counts
// from when the transfer was queued, up to 32 transfers before the reader
// waits for it, so it lasts far longer than the reader's wait: a busy machine
// may delay the reader by much more than the difference of the two.
TEST_P(ReaderFault, NoStaleBlockAndTheLossIsReported) {
    const FaultCase& c = GetParam();
    pod->injectFault(c.fault);
    launch(c.external ? &ExtStreamProc : &StreamProcDigital);
    const Taken t = takeBlocks(150, nullptr, c.external);
    ASSERT_TRUE(stop());
    EXPECT_GE(t.reports + (gStreamRing.takeOverflow() ? 1 : 0), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ReaderFault,
    ::testing::Values(FaultCase{"Stall", sim::Fault::stallFor(0x86, 3s, 40), false},
                      FaultCase{"StallOfEveryTransfer",
                                [] {
                                    auto f = sim::Fault::stallFor(0x86, 3s, 40);
                                    f.count = 40;
                                    return f;
                                }(),
                                false},
                      FaultCase{"Fail", sim::Fault::fail(0x86, 40), false},
                      FaultCase{"Short", sim::Fault::shortTransfer(0x86, 1000, 40), false},
                      FaultCase{"Empty", sim::Fault::shortTransfer(0x86, 0, 40), false},
                      FaultCase{"ExternalFail", sim::Fault::fail(0x86, 40), true}),
    [](const auto& param) { return std::string(param.param.name); });

// The external-clock reader hands on a short transfer as the whole words that
// arrived; the rest of the slot keeps the older block's bytes.
TEST_F(ReaderThreads, ExternalReaderShortTransferFillsOnlyItsWords) {
    // 400 blocks, so the short one lands on slot 0 again, over block 0.
    pod->injectFault(sim::Fault::shortTransfer(0x86, 1000, 400));
    // Paced at 8 MHz: the ring fills only if the consumer stops for the
    // three seconds that the pod takes to fill it.
    pod->setSpeed(1.0);
    launch(&ExtStreamProc, 8, 8e6);
    std::vector<std::uint8_t> older;
    for (int taken = 0; taken < 401;) {
        if (!gStreamRing.take(block.data())) continue;
        if (taken == 0) older = block;
        ++taken;
    }
    ASSERT_FALSE(gStreamRing.takeOverflow());
    // Block 400 is the short one: 250 words of fresh samples, then block 0.
    for (auto& b : block) b = static_cast<std::uint8_t>(gChannelMaps.inverseLow[b]);
    for (auto& b : older) b = static_cast<std::uint8_t>(gChannelMaps.inverseLow[b]);
    const auto head = sim::sequenceStart(block.data(), 1000);
    ASSERT_TRUE(head.has_value());
    EXPECT_EQ(*head, 400u * kStreamBufferWords);
    EXPECT_TRUE(std::equal(block.begin() + 1000, block.end(), older.begin() + 1000));
    ASSERT_TRUE(stop());
}

// A short transfer does not shorten the later transfers of its buffer: the
// entry is queued again at 65,536 bytes, so only that one block is short.
// Paced at 2 MHz: the consumer, which maps every block back, falls 399
// blocks behind only if it is ten times slower than the pod.
TEST_F(ReaderThreads, ExternalReaderQueuesAShortenedBufferAgainInFull) {
    pod->injectFault(sim::Fault::shortTransfer(0x86, 1000, 5));
    pod->setSpeed(1.0);
    launch(&ExtStreamProc, 8, 2e6);
    int partial = 0;
    // Past the entry's next turn (32 transfers later).
    for (int taken = 0; taken < 40;) {
        if (!gStreamRing.take(block.data())) continue;
        for (auto& b : block) b = static_cast<std::uint8_t>(gChannelMaps.inverseLow[b]);
        if (!sim::sequenceStart(block.data(), block.size())) ++partial;
        ++taken;
    }
    ASSERT_TRUE(stop());
    ASSERT_FALSE(gStreamRing.takeOverflow());
    EXPECT_EQ(partial, 1);
}

// The external clock may pause for any time; a stop still ends the reader at
// once.
TEST_F(ReaderThreads, ExternalReaderStopsAtOnceWhenThePodIsQuiet) {
    launch(&ExtStreamProc);
    pod->stopSampling();
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(stop());
}

TEST_F(ReaderThreads, DigitalReaderStopsWithinTheWaitWhenThePodIsQuiet) {
    launch(&StreamProcDigital);
    pod->stopSampling();
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(stop());
}

// A stop before the reader has run is not lost: the start sets the flags.
TEST_F(ReaderThreads, StopBeforeTheThreadRunsIsKept) {
    gStreamRing.setStreaming(true);
    gStreamRing.clear();
    beginWorkerActivity();
    gWorkerFlags.running.store(0);  // the stop, before the thread exists
    usb::Endpoint* ep = sampleEndpoint();
    launchWorker([ep] { StreamProcDigital(ep); });
    pod->startSampling(24e6, 8);
    EXPECT_TRUE(waitAllStopped(kStopLimitMs));
    EXPECT_TRUE(reapWorkers(kStopLimitMs));
    EXPECT_EQ(gStreamRing.count(), 0u);
}

// Many activities of both readers, each stopped at once: nothing piles up:
// no thread, no pending transfer, no signalled event. (The streaming exports
// run a thousand such cycles with their downloads.)
TEST_F(ReaderThreads, RepeatedStartStopCyclesLeaveNothingBehind) {
    launch(&StreamProcDigital);
    ASSERT_TRUE(stop());
    const int threadsBefore = streamtest::threadCount();
    for (int cycle = 0; cycle < 300; ++cycle) {
        launchOnTheRingAsItIs(cycle % 2 ? &ExtStreamProc : &StreamProcDigital);
        ASSERT_TRUE(stop()) << cycle;
        ASSERT_EQ(liveWorkers(), 0) << cycle;
    }
    EXPECT_LE(streamtest::threadCount(), threadsBefore);
    for (int i = 0; i < TransferQueue::kEntries; ++i) {
        EXPECT_EQ(DigitalTransferQueue.contexts[i], nullptr) << i;
        EXPECT_FALSE(DigitalTransferQueue.overlapped[i].event.isSet()) << i;
    }
    const auto delivered = pod->samplesBytesDelivered();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(pod->samplesBytesDelivered(), delivered);
}

}  // namespace
