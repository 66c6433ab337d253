// The driver's exports misused as a careless or hostile host would: a second
// start or a re-open while a stream runs, starts and stops from two threads
// at once, a pod that refuses GO, and a pod unplugged while it streams.
// Whatever the order of calls, no reader may outlive the device objects and
// queues it uses, and nothing may spin.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string_view>
#include <thread>
#include <vector>

#include "stream/activity.h"
#include "stream/worker_flags.h"
#include "stream/worker_threads.h"
#include "streaming_fixture.h"

namespace {

using namespace veltra;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class ActivityMisuse : public streamtest::StreamingFixture {
  protected:
    void TearDown() override {
        StopStream();
        StreamingFixture::TearDown();
    }

    int startStream(std::uint32_t mode = 2, std::uint32_t rate = 247) {
        return StartStreamingCapture(rate, mode, trigWord, 0, block.data(), 65536, 65536);
    }

    // The reader is running and the pod is delivering.
    void expectStreaming() {
        EXPECT_EQ(liveWorkers(), 1);
        EXPECT_NE(runningActivity(), nullptr);
        EXPECT_TRUE(waitFor([] { return StreamBufferCount() > 2; }));
    }

    // Nothing of the driver runs: no reader, no registered stop, and the pod
    // delivers nothing more.
    void expectNothingRunning() {
        EXPECT_EQ(liveWorkers(), 0);
        EXPECT_EQ(runningActivity(), nullptr);
        EXPECT_EQ(gWorkerFlags.running.load(), 0);
        const auto delivered = pod->samplesBytesDelivered();
        std::this_thread::sleep_for(30ms);
        EXPECT_EQ(pod->samplesBytesDelivered(), delivered);
    }
};

struct ReopenCase {
    const char* name;
    std::function<int()> call;
    int result;  // -1: whatever the pod answers
};

void PrintTo(const ReopenCase& c, std::ostream* os) {
    *os << c.name;
}

class ActivityReopen : public ActivityMisuse, public ::testing::WithParamInterface<ReopenCase> {};

// Every call that reopens or closes the pod object, clears the transfer
// queues or reloads the pod's firmware ends the running stream first: the
// reader is stopped and reaped before its device and buffers change under it
// (before the mend, AddressSanitizer caught the reader in freed memory).
TEST_P(ActivityReopen, EndsTheRunningStreamFirst) {
    const ReopenCase& c = GetParam();
    ASSERT_EQ(startStream(), 1);
    expectStreaming();
    const int result = c.call();
    if (c.result >= 0) {
        EXPECT_EQ(result, c.result);
    }
    expectNothingRunning();
    // The driver is usable again afterwards.
    ASSERT_EQ(InitializeKQExtractor(1, 2), 1);
    ASSERT_EQ(startStream(), 1);
    expectStreaming();
}

INSTANTIATE_TEST_SUITE_P(
    Calls, ActivityReopen,
    ::testing::Values(ReopenCase{"InitializeKQExtractor",
                                 [] { return InitializeKQExtractor(1, 2); }, 1},
                      ReopenCase{"InitializeKQPod", [] { return InitializeKQPod(1); }, 1},
                      ReopenCase{"OpenKQPod", [] { return OpenKQPod(1); }, 1},
                      ReopenCase{"ClosePod", [] { return ClosePod(); }, 1},
                      ReopenCase{"SetMode", [] { return SetMode(0x03); }, -1},
                      ReopenCase{"ReadEEPROM",
                                 [] {
                                     std::uint8_t b[4];
                                     return ReadEEPROM(0, sizeof b, b);
                                 },
                                 0}),
    [](const auto& param) { return std::string(param.param.name); });

struct EndingCall {
    const char* name;
    std::function<int(std::uint32_t* words)> call;  // words: 2 x 65,536 of the test's
};

void PrintTo(const EndingCall& c, std::ostream* os) {
    *os << c.name;
}

class ActivityEndedBy : public ActivityMisuse, public ::testing::WithParamInterface<EndingCall> {
  protected:
    void TearDown() override {
        StopGenerate();
        StopPulseCount();
        StopCapture();
        ActivityMisuse::TearDown();
    }
    std::vector<std::uint32_t> words = std::vector<std::uint32_t>(2 * 65536);
};

// A start or a reopen that ends a running stream goes through the stream's
// own stop, not only past its threads: a stream of an external clock mode
// ends with the STOP command, which reaches the pod before anything of what
// comes next.
TEST_P(ActivityEndedBy, TheRunningStreamsStopReachesThePodFirst) {
    ASSERT_EQ(startStream(5), 1);
    expectStreaming();
    pod->clearRecords();
    GetParam().call(words.data());
    const auto cmds = commands();
    ASSERT_FALSE(cmds.empty()) << "nothing reached the pod";
    EXPECT_EQ(cmds.front(), (std::vector<std::uint8_t>{0x00, 0x01}));
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), std::vector<std::uint8_t>{0x00, 0x01}), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, ActivityEndedBy,
    ::testing::Values(
        EndingCall{"StartStreamingCapture",
                   [](std::uint32_t* w) {
                       return StartStreamingCapture(
                           247, 2, nullptr, 0, reinterpret_cast<std::uint8_t*>(w), 65536, 65536);
                   }},
        EndingCall{"StartCapture",
                   [](std::uint32_t* w) {
                       static const std::uint32_t step[2] = {0, 0};
                       return StartCapture(1, 0, 1, 128, 247, 2, step, 1, w, 131072, 131072);
                   }},
        EndingCall{"StartPulseCount", [](std::uint32_t*) { return StartPulseCount(8, 247, 0, 0); }},
        EndingCall{"StartGenerate",
                   [](std::uint32_t* w) { return StartGenerate(8, 247, 0x80, w, 131072); }},
        EndingCall{
            "StartVariableLoopGenerate",
            [](std::uint32_t* w) { return StartVariableLoopGenerate(247, 0x80, w, 131072, 1); }},
        EndingCall{"InitializeKQPod", [](std::uint32_t*) { return InitializeKQPod(1); }},
        EndingCall{"ClosePod", [](std::uint32_t*) { return ClosePod(); }},
        EndingCall{"SetMode", [](std::uint32_t*) { return SetMode(0x03); }},
        EndingCall{
            "ReadEEPROM",
            [](std::uint32_t* w) { return ReadEEPROM(0, 4, reinterpret_cast<std::uint8_t*>(w)); }}),
    [](const auto& param) { return std::string(param.param.name); });

// The plug-ins' order of calls twice over, without a stop between: the second
// start ends the first stream and runs one of its own.
TEST_F(ActivityMisuse, SecondStartWithoutStopRunsOneStream) {
    ASSERT_EQ(startStream(), 1);
    expectStreaming();
    ASSERT_EQ(InitializeKQExtractor(1, 2), 1);
    ASSERT_EQ(startStream(5), 1);
    expectStreaming();
    ASSERT_EQ(startStream(), 1);
    expectStreaming();
    EXPECT_EQ(StopStream(), 1);
    expectNothingRunning();
}

// A pod that refuses the GO command is not streaming: the start says 0 and
// leaves no reader and no activity behind.
TEST_F(ActivityMisuse, RefusedGoReturns0AndLeavesNothingRunning) {
    for (std::uint32_t mode : {2u, 5u}) {
        pod->injectFault(sim::Fault::fail(sim::kCommandEndpoint));
        EXPECT_EQ(startStream(mode), 0) << mode;
        expectNothingRunning();
        pod->clearFaults();
        // A later start goes through.
        ASSERT_EQ(startStream(mode), 1) << mode;
        expectStreaming();
        StopStream();
    }
}

// Starts and stops of the driver from two threads at once are served one
// after the other: no crash, no reader left running, and the pod can be
// started again afterwards. Run under ThreadSanitizer too.
TEST_F(ActivityMisuse, StartsAndStopsFromTwoThreadsAreSerialised) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    constexpr int kRounds = 40;
#else
    constexpr int kRounds = 150;
#endif
    std::atomic<bool> go{false};
    std::thread starter([&] {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < kRounds; ++i) {
            InitializeKQExtractor(1, 2);
            StartStreamingCapture(247, 2, trigWord, 0, block.data(), 65536, 65536);
        }
    });
    std::thread stopper([&] {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < kRounds; ++i) {
            StopStream();
            if (i % 10 == 9) ClosePod();
        }
    });
    go.store(true);
    starter.join();
    stopper.join();
    EXPECT_EQ(StopStream(), 1);
    expectNothingRunning();
    ASSERT_EQ(InitializeKQExtractor(1, 2), 1);
    ASSERT_EQ(startStream(), 1);
    expectStreaming();
}

// A stream whose length is longer than the current buffer (the plug-ins
// stream 65,536 samples whatever buffer a host made): the functions that
// index the buffer keep to its own size (before the mend CountEdgesInBuffer
// read past it, DemoData wrote past it and LoggedData crashed). Run under
// AddressSanitizer too.
TEST_F(ActivityMisuse, AStreamLongerThanTheBufferKeepsItsReadersInside) {
    struct Case {
        const char* name;
        std::uint32_t* (*make)(std::uint32_t);
        std::uint32_t made;    // MakeBuffer's argument
        std::uint32_t words;   // the words it gives
        std::uint32_t stream;  // the streaming start's length
    };
    for (const Case& c : {Case{"MakeBuffer", MakeBuffer, 65536, 65536, 64 * 65536},
                          Case{"MakeBufferSG", MakeBufferSG, 65536, 32768, 65536}}) {
        SCOPED_TRACE(c.name);
        std::uint32_t* buf = c.make(c.made);
        ASSERT_NE(buf, nullptr);
        ASSERT_EQ(StartStreamingCapture(247, 2, trigWord, 0, block.data(), c.stream, 65536), 1);
        expectStreaming();
        buf[c.words - 1] = 0x1234;
        EXPECT_EQ(LoggedData(c.stream - 1), 0x1234);
        EXPECT_EQ(LoggedData(0xFFFFFFFFu), 0x1234);
        EXPECT_EQ(ScopeData(static_cast<std::int32_t>(c.stream - 1), 2), 0);
        std::uint32_t counts[16] = {};
        CountEdgesInBuffer(&counts[0], &counts[1], &counts[2], &counts[3], &counts[4], &counts[5],
                           &counts[6], &counts[7], &counts[8], &counts[9], &counts[10], &counts[11],
                           &counts[12], &counts[13], &counts[14], &counts[15]);
        EXPECT_EQ(StopStream(), 1);
        // The pattern fills the buffer's own words: its first word counts
        // down from the buffer's length.
        EXPECT_EQ(DemoData(), 1);
        EXPECT_EQ(LoggedData(0), static_cast<std::int32_t>(c.words & 0x7F));
        EXPECT_EQ(GetActualCaptureLength(), static_cast<std::int32_t>(c.words));
        EXPECT_EQ(DeleteBuffer(buf), 1);
    }
}

// CPU time of the whole process, in seconds.
double processCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

class ActivityUnplug : public ActivityMisuse, public ::testing::WithParamInterface<std::uint32_t> {
  protected:
    // Paced at 1 MHz (15 blocks a second), so the ring never fills and the
    // only loss reported is the unplug's.
    sim::PodConfig podConfig() const override { return streamtest::sequencePod(1.0); }
};

// The pod is pulled out while it streams. The reader notices that the device
// is gone, reports the loss once and waits for the stop instead of queueing
// transfers that fail at once: over a second the process uses little CPU
// (before the mend the reader took a whole core), and the stop ends it within
// the driver's limit.
TEST_P(ActivityUnplug, ReaderReportsTheLossAndWaitsWithoutSpinning) {
    const std::uint32_t mode = GetParam();
    ASSERT_EQ(startStream(mode, 17), 1);
    ASSERT_TRUE(waitFor([] { return StreamBufferCount() > 2; }));
    ASSERT_EQ(StreamBufferOverflow(), 0);
    pods.unplug(pod);
    std::this_thread::sleep_for(100ms);  // the reader notices
    EXPECT_EQ(StillThere(), 0);

    const double cpu0 = processCpuSeconds();
    std::this_thread::sleep_for(1s);
    const double used = processCpuSeconds() - cpu0;
    // Under umockdev the emulated device node is always ready to poll, so
    // once the device is gone libusb's event thread reaps without pause (a
    // real kernel reports the node hung up, and libusb stops polling it):
    // there the process's CPU time says nothing of the reader.
    if (std::string_view(test::testPodBackend()) == "simulated") {
        EXPECT_LT(used, 0.2) << "seconds of CPU in one second with the pod gone";
    }

    EXPECT_EQ(StreamBufferOverflow(), 1);
    EXPECT_EQ(StreamBufferOverflow(), 0) << "one report, not a flood";
    EXPECT_EQ(liveWorkers(), 1) << "the reader waits for the stop";

    EXPECT_EQ(StopStream(), 1);
    EXPECT_EQ(liveWorkers(), 0);
    EXPECT_EQ(runningActivity(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(BothReaders, ActivityUnplug, ::testing::Values(2u, 5u),
                         [](const auto& param) {
                             return "ClockMode" + std::to_string(param.param);
                         });

}  // namespace
