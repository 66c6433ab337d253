// The streaming exports end to end: the simulated pod streams its test
// pattern (counting 32-bit words), the driver's reader thread fills the ring,
// the test takes the blocks as a plug-in's worker does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <thread>

#include "capture/capture_state.h"
#include "link/transfer_queue.h"
#include "rate_codes.h"
#include "sim/pod/pod_setting.h"
#include "sim/sequence_stimulus.h"
#include "stream/stream_tables.h"
#include "stream/worker_flags.h"
#include "stream/worker_threads.h"
#include "streaming_fixture.h"

namespace {

using namespace veltra;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

class Streaming : public streamtest::StreamingFixture {
  protected:
    void TearDown() override {
        StopStream();
        StreamingFixture::TearDown();
    }
};

TEST_F(Streaming, ClockMode2StreamsTheRawPodBytesInOrder) {
    ASSERT_EQ(StartStreamingCapture(247, 2, trigWord, 0, block.data(), 65536, 65536), 1);
    std::uint32_t first = 1;
    const Taken t = takeBlocks(600, &first);
    EXPECT_EQ(first, 0u) << "the first block starts the stream";
    EXPECT_EQ(StopStream(), 1);
    if (t.gaps > 0) {
        EXPECT_GE(t.reports + StreamBufferOverflow(), 1) << "a gap was not reported";
    }
    EXPECT_EQ(liveWorkers(), 0);
}

// Both starts, for every code of the table and codes outside it: the GO
// command carries the divider of the rate that the code runs at (24 MHz for a
// code outside the table), the pod samples at 48 MHz / (divider + 1), and
// the stream runs: the pod goes on delivering, also once the ring is full and
// drops what comes.
TEST_F(Streaming, GoCarriesTheDividerOfEveryCodeAndTheStreamRuns) {
    std::vector<std::uint32_t> words(65536);
    const auto streamsAt = [&](std::uint32_t code, double hz) {
        for (bool sixteen : {false, true}) {
            SCOPED_TRACE(testing::Message() << code << (sixteen ? " 16" : " 8"));
            pod->clearRecords();
            ASSERT_EQ(
                sixteen
                    ? StartStreamingCapture16(code, 2, words.data(), 0, words.data(), 65536, 65536)
                    : StartStreamingCapture(code, 2, trigWord, 0, block.data(), 65536, 65536),
                1);
            const auto cmds = commands();
            ASSERT_FALSE(cmds.empty());
            EXPECT_EQ(cmds.back(), (Bytes{0x01, static_cast<std::uint8_t>(48e6 / hz - 1)}));
            EXPECT_DOUBLE_EQ(pod->sampleRate(), hz);
            const std::uint64_t delivered = pod->samplesBytesDelivered();
            EXPECT_TRUE(waitFor([&] { return pod->samplesBytesDelivered() > delivered; }))
                << "the stream does not run";
            EXPECT_EQ(StopStream(), 1);
        }
    };
    for (const test::PinnedRate& r : test::kPinnedRates) streamsAt(r.code, r.hz);
    for (std::uint32_t code : test::kNoRateCodes) streamsAt(code, test::kFallbackSamplingHz);
}

// A process that ends while a stream runs (no StopStream) ends normally: its
// readers are stopped before the state they use is torn down.
TEST_F(Streaming, ProcessEndingWhileStreamingExitsNormally) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (StartStreamingCapture(247, 2, trigWord, 0, block.data(), 65536, 65536) != 1)
                std::_Exit(3);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(Streaming, StopInClockMode2SendsNothing) {
    ASSERT_EQ(StartStreamingCapture(247, 2, trigWord, 0, block.data(), 65536, 65536), 1);
    ASSERT_TRUE(waitFor([] { return StreamBufferCount() > 0; }));
    pod->clearRecords();
    EXPECT_EQ(StopStream(), 1);
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(liveWorkers(), 0);
    EXPECT_EQ(gWorkerFlags.allStopped.load(), 1);
}

TEST_F(Streaming, StopInClockMode5SendsStopAndWaits500ms) {
    ASSERT_EQ(StartStreamingCapture(247, 5, trigWord, 0, block.data(), 65536, 65536), 1);
    pod->clearRecords();
    const auto t0 = Clock::now();
    EXPECT_EQ(StopStream(), 1);
    EXPECT_GE(Clock::now() - t0, 500ms);
    EXPECT_EQ(commands(), (std::vector<Bytes>{{0x00, 0x01}}));
    EXPECT_EQ(liveWorkers(), 0);
}

TEST_F(Streaming, WithoutConsumerTheRingHolds399AndReportsTheDropOnce) {
    ASSERT_EQ(StartStreamingCapture(247, 2, trigWord, 0, block.data(), 65536, 65536), 1);
    ASSERT_TRUE(waitFor([] { return StreamBufferCount() == 399; }));
    EXPECT_EQ(StreamBuffersLeft(), 0u);
    // The next block that arrives finds no room.
    ASSERT_TRUE(waitFor([] { return gStreamRing.overflowFlag() == 0x80; }));
    StopStream();
    EXPECT_EQ(StreamBufferCount(), 399u);
    EXPECT_EQ(StreamBufferOverflow(), 1);
    EXPECT_EQ(StreamBufferOverflow(), 0);
    // The 399 kept are the first ones, in order.
    std::uint32_t first = 1;
    takeBlocks(399, &first);
    EXPECT_EQ(first, 0u);
}

TEST_F(Streaming, BlocksLeftAfterStopAreTheOnesQueuedBefore) {
    ASSERT_EQ(StartStreamingCapture(247, 2, trigWord, 0, block.data(), 65536, 65536), 1);
    ASSERT_TRUE(waitFor([] { return StreamBufferCount() >= 20; }));
    StopStream();
    const std::uint32_t left = StreamBufferCount();
    ASSERT_GE(left, 20u);
    takeBlocks(static_cast<int>(left));
    EXPECT_EQ(StreamBufferCount(), 0u);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(StreamBufferCount(), 0u);
    EXPECT_EQ(GetNextStreamBuffer(block.data()), 0);
}

TEST_F(Streaming, EmptyRingLeavesTheDestinationUntouched) {
    std::fill(block.begin(), block.end(), 0xA5);
    EXPECT_EQ(GetNextStreamBuffer(block.data()), 0);
    EXPECT_EQ(std::count(block.begin(), block.end(), 0xA5), static_cast<long>(block.size()));
}

// A start whose download fails: 0, the ring emptied, no loss reported, no
// thread and no GO.
TEST_F(Streaming, FailedDownloadReturns0WithTheRingEmpty) {
    ASSERT_EQ(StartStreamingCapture(247, 2, trigWord, 0, block.data(), 65536, 65536), 1);
    ASSERT_TRUE(waitFor([] { return StreamBufferCount() == 399; }));
    ASSERT_TRUE(waitFor([&] { return pod->samplesBytesDelivered() > 410ull * 65536; }));
    StopStream();
    pod->clearRecords();
    pod->injectFault(sim::Fault::failControl(0xA0));
    EXPECT_EQ(StartStreamingCapture(247, 2, trigWord, 3, block.data(), 65536, 65536), 0);
    EXPECT_EQ(StreamBufferCount(), 0u);
    EXPECT_EQ(StreamBufferOverflow(), 0);
    EXPECT_EQ(gCapture.triggerStepCount, 3);
    EXPECT_EQ(gCapture.captureLength, 0u);
    EXPECT_EQ(liveWorkers(), 0);
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(StopStream(), 1);
}

// A pod that never greets the start (every status read fails): both starts
// give up after the hello wait, and neither status reports a worker that
// does not exist (the wait's status reads set the running flag).
TEST_F(Streaming, AStartThePodNeverGreetsLeavesNothingRunning) {
    std::vector<std::uint32_t> words(65536);
    for (bool sixteen : {false, true}) {
        SCOPED_TRACE(sixteen ? "StartStreamingCapture16" : "StartStreamingCapture");
        sim::Fault silent = sim::Fault::fail(sim::kStatusEndpoint);
        silent.count = 1'000'000;
        pod->injectFault(silent);
        EXPECT_EQ(sixteen
                      ? StartStreamingCapture16(247, 2, words.data(), 0, words.data(), 65536, 65536)
                      : StartStreamingCapture(247, 2, trigWord, 0, block.data(), 65536, 65536),
                  0);
        pod->clearFaults();
        std::uint8_t capturing = 0xEE, generating = 0xEE;
        CaptureStatus(nullptr, &capturing, nullptr, nullptr, nullptr, nullptr, nullptr);
        GenerateStatus(nullptr, &generating, nullptr, nullptr);
        EXPECT_EQ(capturing, 0);
        EXPECT_EQ(generating, 0);
        EXPECT_EQ(liveWorkers(), 0);
    }
}

// Clock mode 3 and values outside 1..9 have no image: nothing is loaded and
// the start fails.
TEST_F(Streaming, ClockModeWithoutImageStartsNothing) {
    for (std::uint32_t mode : {0u, 3u, 10u, 0xFFFFFFFFu}) {
        pod->clearRecords();
        EXPECT_EQ(StartStreamingCapture(247, mode, trigWord, 0, block.data(), 65536, 65536), 0)
            << mode;
        EXPECT_TRUE(pod->controlLog().empty()) << mode;
        EXPECT_TRUE(commands().empty()) << mode;
        EXPECT_EQ(liveWorkers(), 0);
    }
}

TEST_F(Streaming, StartSetsTheCaptureVariables) {
    gCapture.triggered = 1;
    gCapture.triggerIndex = gCapture.bufferStart = gCapture.writeIndex = 77;
    gCapture.captureLength = 5;
    ASSERT_EQ(StartStreamingCapture(247, 2, trigWord, 0, block.data(), 65536, 100000), 1);
    EXPECT_EQ(gCapture.poststore, 65536u);
    EXPECT_EQ(gCapture.poststoreBase, 65536u);
    EXPECT_EQ(gCapture.bigBufferLength, 65536u);
    EXPECT_EQ(gCapture.captureLength, 0u);
    EXPECT_EQ(gCapture.triggered, 0);
    EXPECT_EQ(gCapture.triggerIndex, 0u);
    EXPECT_EQ(gCapture.bufferStart, 0u);
    EXPECT_EQ(gCapture.writeIndex, 0u);
    EXPECT_EQ(gCapture.triggerStepCount, 0);
    StopStream();
}

// The 16-channel start keeps at most 8 trigger pairs and takes buf as the
// sample buffer; its blocks hold two pod bytes a sample.
TEST_F(Streaming, SixteenChannelStartKeepsTheFirst8PairsAndStreamsTwoBytesASample) {
    std::vector<std::uint32_t> pairs;
    for (std::uint32_t k = 0; k < 10; ++k) {
        pairs.push_back(0x100 + k);
        pairs.push_back(0x200 + k);
    }
    std::vector<std::uint32_t> buf(65536);
    ASSERT_EQ(StartStreamingCapture16(87, 2, pairs.data(), 10, buf.data(), 65536, 65536), 1);
    EXPECT_EQ(gCapture.triggerStepCount, 8);
    for (int k = 0; k < kMaxTriggerSteps; ++k) {
        EXPECT_EQ(gCapture.triggerMask[k], 0x100u + k);
        EXPECT_EQ(gCapture.triggerValue[k], 0x200u + k);
    }
    EXPECT_EQ(gCapture.sampleBuffer, buf.data());
    EXPECT_EQ(gCapture.dptr, 0u);
    EXPECT_DOUBLE_EQ(pod->sampleRate(), 8e6);
    std::uint32_t first = 1;
    takeBlocks(20, &first);
    EXPECT_EQ(first, 0u);
    StopStream();
}

// What VELTRA_SIM_POD names a raw sample file: the pod plays it once at the
// rate of the GO command, then holds its last sample.
class StreamingSampleFile : public Streaming {
  protected:
    static std::vector<std::uint8_t> fileBytes() {
        std::vector<std::uint8_t> bytes(100000);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<std::uint8_t>(i * 13 + i / 256);
        return bytes;
    }
    sim::PodConfig podConfig() const override {
        {
            std::ofstream out(path(), std::ios::binary);
            const auto bytes = fileBytes();
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
        }
        // Paced in real time: 1 MHz is 15 blocks a second.
        sim::PodConfig c = streamtest::sequencePod(1.0);
        c.samples = sim::resolvePodSetting(path()).samples;
        return c;
    }
    void TearDown() override {
        Streaming::TearDown();
        std::remove(path().c_str());
    }
    // One file per process: ctest runs the cases side by side.
    static std::string path() {
        return ::testing::TempDir() + "veltra_stream_samples_" + std::to_string(::getpid()) +
               ".bin";
    }
};

TEST_F(StreamingSampleFile, PlaysTheFileOnceThenHoldsItsLastSample) {
    ASSERT_EQ(StartStreamingCapture(17, 2, trigWord, 0, block.data(), 65536, 65536), 1);
    EXPECT_DOUBLE_EQ(pod->sampleRate(), 1e6);
    const auto file = fileBytes();
    std::vector<std::uint8_t> stream;
    while (stream.size() < 3 * 65536) {
        if (GetNextStreamBuffer(block.data()))
            stream.insert(stream.end(), block.begin(), block.end());
    }
    StopStream();
    ASSERT_TRUE(std::equal(file.begin(), file.end(), stream.begin()));
    for (std::size_t i = file.size(); i < stream.size(); ++i)
        ASSERT_EQ(stream[i], file.back()) << i;
}

// Start and stop, again and again, in the raw and an external clock mode, the
// stop at once after the start (often before the reader has run): every stop
// returns promptly, and nothing piles up: no thread, no pending transfer, no
// signalled event.
// ThreadSanitizer makes each cycle about ten times slower: there a quarter of
// the cycles is run.
#if defined(__SANITIZE_THREAD__)
constexpr int kCycles = 250;
#else
constexpr int kCycles = 1000;
#endif
// Through umockdev each cycle's 32 transfers of 64 KiB cross the emulated
// kernel one ioctl at a time, about 0.1 s a cycle.
constexpr int kCyclesThroughLibusb = 100;

TEST_F(Streaming, ThousandStartStopCyclesLeaveNothingBehind) {
    const int cycles =
        std::string_view(test::testPodBackend()) == "libusb" ? kCyclesThroughLibusb : kCycles;
    const int period = std::min(cycles, 250);
    ASSERT_EQ(StartStreamingCapture(247, 2, trigWord, 0, block.data(), 65536, 65536), 1);
    StopStream();
    const int threadsBefore = streamtest::threadCount();
    for (int cycle = 0; cycle < cycles; ++cycle) {
        // A mode 5 stop takes 500 ms: one in each period.
        const std::uint32_t mode = cycle % period == period - 1 ? 5 : 2;
        ASSERT_EQ(StartStreamingCapture(247, mode, trigWord, 0, block.data(), 65536, 65536), 1)
            << cycle;
        ASSERT_EQ(StopStream(), 1) << cycle;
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

// A stop when nothing was started returns at once. One that waited would take
// at least the 500 ms that a STOP command settles; the bound leaves room for a
// busy machine.
TEST_F(Streaming, StopWithoutStartReturnsAtOnce) {
    const auto t0 = Clock::now();
    EXPECT_EQ(StopStream(), 1);
    EXPECT_LT(Clock::now() - t0, 400ms);
    EXPECT_TRUE(commands().empty());
}

}  // namespace
