// Triggered captures through the simulated pod: the driver's reader thread,
// data handlers and trigger engine against a stimulus whose every sample is
// known, and the exports that start, watch and end a capture.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "capture/capture_status.h"
#include "capture/trigger_engine.h"
#include "capture_pod_fixture.h"
#include "firmware/firmware_images.h"
#include "rate_codes.h"
#include "sim/pod/generator_behaviour.h"
#include "stream/activity.h"
#include "stream/worker_flags.h"

namespace {

using namespace veltra;
using namespace std::chrono_literals;
using veltra::test::CapturePodFixture;
using veltra::test::SampleFunction;
using Bytes = std::vector<std::uint8_t>;

// Channel-order samples: busy channels 2-15, and channels 0 and 1 pulsing
// round a planned trigger sample t for the sequence "channel 0, then channel
// 1 while channel 0 holds": a false start (channel 0 drops first), channel 1
// alone, then the real sequence whose channel 1 edge is t. Both channels are
// also high early in the stream, where the skipped blocks must hide them.
std::uint32_t plannedSample(std::uint64_t p, std::uint64_t t) {
    std::uint32_t v = static_cast<std::uint32_t>((p * 2654435761u) >> 9) & 0xFFFCu;
    const auto in = [p](std::uint64_t from, std::uint64_t to) { return p >= from && p < to; };
    if (in(1000, 1010) || in(t - 10000, t - 9996) || in(t - 10, t + 10)) v |= 1;
    if (in(1000, 1010) || in(t - 5000, t - 4990) || in(t, t + 20)) v |= 2;
    return v;
}

const std::uint32_t kTwoSteps[] = {1, 1, 2, 2};  // (mask, value) pairs

struct EndToEndCase {
    const char* name;
    std::uint32_t chan, mode;
    std::int32_t ntrig;
    std::uint32_t length, post;
    std::uint64_t trigger;  // stream sample of the trigger
    std::uint64_t first;    // stream sample that ends up first in the buffer
};

void PrintTo(const EndToEndCase& c, std::ostream* os) {
    *os << c.name;
}

class CaptureEndToEnd : public CapturePodFixture,
                        public ::testing::WithParamInterface<EndToEndCase> {
  protected:
    SampleFunction samples() const override {
        const std::uint64_t t = GetParam().trigger;
        return [t](std::uint64_t p) { return plannedSample(p, t); };
    }
};

// The capture runs until the post-store is done and ends by itself; after
// StopCapture the buffer holds, oldest first, exactly the samples the pod
// sent, and TriggerIndex names the planned trigger sample.
TEST_P(CaptureEndToEnd, BufferHoldsWhatThePodSentFromTheOldestSample) {
    const EndToEndCase& c = GetParam();
    std::vector<std::uint32_t>& buf = ownBuffer(c.length, 0);
    ASSERT_EQ(StartCapture(c.chan, c.mode, 1, 128, 247, 0, kTwoSteps, c.ntrig, buf.data(), c.length,
                           c.post),
              1);
    ASSERT_TRUE(waitForCompletion()) << "the capture did not end by itself";
    const Status s = status();
    EXPECT_EQ(s.triggered, 1);
    EXPECT_EQ(s.percent, 100);
    EXPECT_EQ(s.result, 0) << "no gaps";
    ASSERT_EQ(StopCapture(), 1);

    EXPECT_EQ(gCapture.bufferStart, 0u);
    EXPECT_EQ(gCapture.triggerIndex, c.trigger - c.first);
    EXPECT_EQ(GetActualCaptureLength(), static_cast<std::int32_t>(c.length));
    const std::uint64_t after = c.first + c.length - 1 - c.trigger;
    EXPECT_GE(after, c.post & 0xFFFF0000u) << "the post-store is kept";
    const std::uint32_t mask = c.chan == 3 ? 0xFFFF : 0xFF;
    for (std::uint32_t i = 0; i < c.length; ++i)
        ASSERT_EQ(buf[i] & mask, plannedSample(c.first + i, c.trigger) & mask) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Captures, CaptureEndToEnd,
    ::testing::Values(
        // Four blocks of 65,536: trigger in block 9, complete at block 10;
        // blocks 7 to 10 remain.
        EndToEndCase{"TwoSteps8Channels", 1, 1, 2, 262144, 65536, 9 * 65536 + 10000, 7 * 65536},
        // Four blocks of 32,768: trigger in block 9, complete at block 11.
        EndToEndCase{"TwoSteps16Channels", 3, 1, 2, 131072, 65536, 9 * 32768 + 10000, 8 * 32768},
        // Type 0: the first sample of the third block; the post-store grows
        // to fill the buffer, which never wraps.
        EndToEndCase{"ImmediateFillsTheBuffer", 1, 0, 0, 1048576, 65536, 131072, 0}),
    [](const auto& p) { return std::string(p.param.name); });

// A pod that sends nothing: the capture is set up and waits.
class SilentPod : public CapturePodFixture {
  protected:
    SampleFunction samples() const override { return {}; }
};

TEST_F(SilentPod, StartSetsUpTheCaptureAndSendsGo) {
    std::vector<std::uint32_t>& buf = ownBuffer(131072);
    std::uint32_t steps[20];
    for (std::uint32_t k = 0; k < 20; ++k) steps[k] = k + 1;
    ASSERT_EQ(StartCapture(1, 0x41, 2, 100, 87, 0, steps, 10, buf.data(), 131072, 100000), 1);
    EXPECT_EQ(gCapture.poststore, 65536u);
    EXPECT_EQ(gCapture.poststoreBase, 65536u);
    EXPECT_EQ(gCapture.triggerStepCount, 8) << "more than 8 steps keeps the first 8";
    EXPECT_EQ(gCapture.triggerMask[7], 15u);
    EXPECT_EQ(gCapture.triggerValue[7], 16u);
    EXPECT_EQ(gEngine.triggerType, 1) << "bits 6 and 7 of the mode have no effect";
    EXPECT_EQ(gEngine.armState, 0xFFu);
    EXPECT_EQ(gCapture.sampleBuffer, buf.data());
    EXPECT_EQ(gCapture.bigBufferLength, 131072u);
    EXPECT_EQ(pod->altSetting(), 1);
    EXPECT_EQ(commands(), (std::vector<Bytes>{{0x01, 5}}));
    const Status s = status();
    EXPECT_EQ(s.running, 1);
    EXPECT_EQ(s.triggered, 0);
    EXPECT_EQ(s.result, 0);
}

// Analog channels cannot be captured: with digital channels the digital
// ones are, without any the start fails.
TEST_F(SilentPod, AnalogChannelsAreNeverCaptured) {
    std::vector<std::uint32_t>& buf = ownBuffer(131072, 0x12345678u);
    ASSERT_EQ(StartCapture(15, 0, 1, 128, 17, 2, kTwoSteps, 1, buf.data(), 131072, 131072), 1);
    EXPECT_FALSE(analogChannelsCaptured());
    EXPECT_EQ(gEngine.channelFlags, kDigitalBits);
    EXPECT_EQ(commands(), (std::vector<Bytes>{{0x01, 47}}));
    StopCapture();
    EXPECT_EQ(StartCapture(4, 0, 1, 128, 17, 2, kTwoSteps, 1, buf.data(), 131072, 131072), 0);
    EXPECT_EQ(StartCapture(12, 0, 1, 128, 17, 2, kTwoSteps, 1, buf.data(), 131072, 131072), 0);
}

struct RefusedCase {
    const char* name;
    std::uint32_t chan, level;
    std::int32_t ntrig;
    bool nullTrig, nullBuf;
    std::uint32_t len;
    std::uint32_t mode = 0;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusedStart : public SilentPod, public ::testing::WithParamInterface<RefusedCase> {};

// Arguments no capture can run with are refused before the pod is touched.
TEST_P(RefusedStart, ReturnsZeroAndLeavesThePodAlone) {
    const RefusedCase& c = GetParam();
    std::vector<std::uint32_t>& buf = ownBuffer(262144);
    EXPECT_EQ(StartCapture(c.chan, c.mode, 1, c.level, 247, 0, c.nullTrig ? nullptr : kTwoSteps,
                           c.ntrig, c.nullBuf ? nullptr : buf.data(), c.len, 0),
              0);
    EXPECT_TRUE(pod->controlLog().empty());
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(liveWorkers(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, RefusedStart,
    ::testing::Values(
        RefusedCase{"LengthZero", 1, 0, 0, false, false, 0},
        RefusedCase{"LengthNotWholeBlocks", 1, 0, 0, false, false, 100000},
        RefusedCase{"HalfBlockFor8Channels", 1, 0, 0, false, false, 32768},
        RefusedCase{"HalfBlockFor16Channels", 3, 0, 0, false, false, 16384},
        RefusedCase{"NoBuffer", 1, 0, 0, false, true, 65536},
        // The level triggers read the level as an 8-bit code.
        RefusedCase{"LevelAbove255Rising", 1, 256, 0, false, false, 65536, 1},
        RefusedCase{"LevelAbove255Falling", 3, 0xFFFFFFFFu, 0, false, false, 65536, 2},
        RefusedCase{"LevelAbove255AnyOtherType", 1, 300, 0, false, false, 65536, 0x49},
        RefusedCase{"StepsWithoutList", 1, 0, 2, true, false, 65536},
        RefusedCase{"AnalogOnly", 8, 0, 0, false, false, 65536},
        RefusedCase{"NoChannel", 0, 0, 0, false, false, 65536},
        // -1 keeps the engine off; no other negative count is -1.
        RefusedCase{"StepCountMinusTwo", 1, 0, -2, false, false, 65536},
        RefusedCase{"StepCountMinimum", 3, 0, INT32_MIN, false, false, 65536}),
    [](const auto& p) { return std::string(p.param.name); });

// A failed digital download is seen, also when analog channels are asked
// for: 0, nothing sent on EP1 OUT, no thread.
TEST_F(SilentPod, FailedDigitalDownloadFailsTheStart) {
    std::vector<std::uint32_t>& buf = ownBuffer(131072);
    for (std::uint32_t chan : {1u, 3u, 15u}) {
        // The reset write, then eight blocks: the last block fails.
        pod->injectFault(sim::Fault::failControl(0xA0, 8));
        EXPECT_EQ(StartCapture(chan, 0, 1, 128, 17, 2, kTwoSteps, 1, buf.data(), 131072, 0), 0)
            << chan;
        EXPECT_TRUE(commands().empty());
        EXPECT_EQ(liveWorkers(), 0);
        pod->clearFaults();
    }
}

struct StatusReadCase {
    const char* name;
    std::uint32_t skip, count;
    std::uint8_t breaks;
};

// Both reads of a pair fail: 0xFF, never "no gaps"; only the second fails:
// the first read's byte (the status byte: running) is taken.
TEST_F(SilentPod, FailedStatusReadsAreNotReportedAsNoGaps) {
    const StatusReadCase cases[] = {
        {"none", 0, 0, 0x00},
        {"both", 0, 2, 0xFF},
        {"second", 1, 1, 0x01},  // last: the pod's alternation is then out of step
    };
    std::vector<std::uint32_t>& buf = ownBuffer(131072);
    ASSERT_EQ(StartCapture(1, 0, 1, 128, 247, 0, kTwoSteps, -1, buf.data(), 131072, 0), 1);
    for (const StatusReadCase& c : cases) {
        if (c.count > 0) {
            sim::Fault f = sim::Fault::fail(kStatusEndpoint, c.skip);
            f.count = c.count;
            pod->injectFault(f);
        }
        const Status s = status();
        EXPECT_EQ(s.breaks, c.breaks) << c.name;
        EXPECT_EQ(s.result, static_cast<std::int8_t>(c.breaks)) << c.name;
    }
}

// Gaps reported while the caller polls and the engine makes its final check
// on the reader thread: every pair is read whole, so each poll and the final
// Breaks give the count, never the status byte.
class LossyPod : public CapturePodFixture {
  protected:
    sim::CaptureGaps gaps() const override {
        return [](std::uint8_t) -> std::uint8_t { return 5; };
    }
};

TEST_F(LossyPod, StatusPairsAreNotMixedWithTheEnginesFinalCheck) {
    for (int round = 0; round < 20; ++round) {
        pod->setSpeed(20);
        std::vector<std::uint32_t>& buf = ownBuffer(262144);
        ASSERT_EQ(StartCapture(1, 0, 1, 128, 247, 0, kTwoSteps, 0, buf.data(), 262144, 0), 1);
        int polls = 0;
        for (;;) {
            const Status s = status();
            ++polls;
            if (s.running == 0) break;
            ASSERT_EQ(s.breaks, 5) << "poll " << polls;
        }
        EXPECT_EQ(gBreaks.load(), 5) << "the engine's final check";
        EXPECT_EQ(status().breaks, 5);
        StopCapture();
        EXPECT_EQ(gBreaks.load(), 5);
    }
}

// A start while a capture runs ends that capture first: one reader at a
// time, and the new capture is the one that runs.
TEST_F(SilentPod, StartWhileCapturingEndsTheRunningCapture) {
    std::vector<std::uint32_t>& first = ownBuffer(131072);
    std::vector<std::uint32_t>& second = ownBuffer(65536);
    ASSERT_EQ(StartCapture(1, 0, 1, 128, 247, 0, kTwoSteps, 0, first.data(), 131072, 0), 1);
    ASSERT_EQ(StartCapture(3, 0, 1, 128, 167, 0, kTwoSteps, 0, second.data(), 65536, 0), 1);
    EXPECT_EQ(liveWorkers(), 1);
    EXPECT_EQ(gCapture.sampleBuffer, second.data());
    EXPECT_EQ(status().running, 1);
    EXPECT_EQ(StopCapture(), 1);
    EXPECT_EQ(liveWorkers(), 0);
    EXPECT_EQ(status().running, 0);
}

// StopCapture also ends a stream of an external clock mode, with its STOP
// command.
TEST_F(SilentPod, StopCaptureEndsAnExternalClockStream) {
    std::uint8_t trig[4] = {};
    std::vector<std::uint8_t> block(65536);
    ASSERT_EQ(InitializeKQExtractor(1, 2), 1);  // the plug-ins' preparation: alternate setting 1
    ASSERT_EQ(StartStreamingCapture(247, 1, trig, 0, block.data(), 65536, 65536), 1);
    pod->clearRecords();
    EXPECT_EQ(StopCapture(), 1);
    EXPECT_EQ(liveWorkers(), 0);
    EXPECT_EQ(commands(), (std::vector<Bytes>{{0x00, 0x01}}));
}

// Stops with no capture started return at once and touch nothing.
TEST_F(SilentPod, StopsWithoutACaptureReturnAtOnce) {
    EXPECT_EQ(StopCapture(), 1);
    EXPECT_EQ(StopCapture16(), 1);
    EXPECT_EQ(StopCaptureMSO(), 0);
    EXPECT_TRUE(pod->controlLog().empty());
    EXPECT_TRUE(commands().empty());
}

struct SplitCase {
    const char* name;
    std::uint8_t mode;
    std::uint32_t trigger, halved;
    bool second;
};

void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.name;
}

class InterleavedStop : public SilentPod, public ::testing::WithParamInterface<SplitCase> {};

// The interleaved words are split; without a SecondBuffer nothing is
// written through it.
TEST_P(InterleavedStop, SplitsTheWordPairs) {
    const SplitCase& c = GetParam();
    std::vector<std::uint32_t>& buf = ownBuffer(65536);
    std::vector<std::uint32_t>& second = ownBuffer(65536, 7);
    ASSERT_EQ(StartCapture(3, c.mode, 1, 128, 247, 0, kTwoSteps, 0, buf.data(), 65536, 0), 1);
    // The pod sends nothing: the reader leaves the capture state alone.
    for (std::uint32_t i = 0; i < 65536; ++i) buf[i] = i;
    gCapture.triggerIndex = c.trigger;
    gCapture.captureLength = 1000;
    gCapture.secondBuffer = c.second ? second.data() : nullptr;
    EXPECT_EQ(StopCapture16(), 1);
    EXPECT_EQ(gCapture.triggerIndex, c.halved);
    EXPECT_EQ(gCapture.captureLength, 500u);
    EXPECT_EQ(buf[0], 0u);
    EXPECT_EQ(buf[1], 2u);
    EXPECT_EQ(buf[32767], 65534u);
    EXPECT_EQ(second[1], c.second ? 3u : 7u);
    EXPECT_EQ(second[32767], c.second ? 65535u : 7u);
}

INSTANTIATE_TEST_SUITE_P(Triggers, InterleavedStop,
                         ::testing::Values(SplitCase{"TypeOne", 1, 1001, 495, true},
                                           SplitCase{"TypeOneNearZero", 1, 8, 0, true},
                                           SplitCase{"TypeZero", 0, 1001, 500, true},
                                           SplitCase{"NoSecondBuffer", 1, 1001, 495, false}),
                         [](const auto& p) { return std::string(p.param.name); });

struct CalibrationStopCase {
    const char* name;
    bool eepromFails;
    std::uint32_t code;  // what the codes 0 become
};

// StopCapture calibrates with the words in the pod's EEPROM (offset 0:
// every code + 128); a pod whose EEPROM cannot be read leaves the codes.
TEST_F(SilentPod, StopCaptureCalibratesWithTheEepromWords) {
    const CalibrationStopCase cases[] = {{"read", false, 128}, {"unreadable", true, 0}};
    for (const CalibrationStopCase& c : cases) {
        sim::storeCalibrationWords(*pod, {1310720, 1310720, 0, 0});
        std::vector<std::uint32_t>& buf = ownBuffer(65536, 0x0000ABCDu);
        ASSERT_EQ(StartCapture(1, 0, 1, 128, 247, 0, kTwoSteps, 0, buf.data(), 65536, 0), 1);
        if (c.eepromFails) {
            sim::Fault f = sim::Fault::failControl(0xA2);
            f.count = 100;
            pod->injectFault(f);
        }
        ASSERT_EQ(StopCapture(), 1);
        pod->clearFaults();
        EXPECT_EQ(buf[0], c.code << 24 | c.code << 16 | 0xABCDu) << c.name;
        EXPECT_EQ(buf[65535], buf[0]) << c.name;
    }
}

// What the pod delivers whole is taken; a transfer that failed or came back
// short never enters the buffer, so every block of the buffer is one
// unbroken piece of the stream.
class CountingPod : public CapturePodFixture {
  protected:
    SampleFunction samples() const override {
        return [](std::uint64_t p) { return static_cast<std::uint32_t>(p & 0xFF); };
    }
};

TEST_F(CountingPod, LostTransfersNeverEnterTheBuffer) {
    const sim::Fault faults[] = {sim::Fault::shortTransfer(kSampleEndpoint, 1000, 3),
                                 sim::Fault::fail(kSampleEndpoint, 5)};
    for (const sim::Fault& fault : faults) {
        std::vector<std::uint32_t>& buf = ownBuffer(4 * 65536, 0x100u);
        pod->injectFault(fault);
        ASSERT_EQ(StartCapture(1, 0, 1, 128, 247, 0, kTwoSteps, -1, buf.data(), 4 * 65536, 0), 1);
        ASSERT_TRUE(waitFor([&] { return pod->samplesBytesDelivered() > 40 * 65536; }));
        StopCapture();
        EXPECT_EQ(GetActualCaptureLength(), 0) << "the engine stayed off";
        for (std::uint32_t block = 0; block < 4; ++block) {
            const std::uint32_t* b = buf.data() + block * 65536;
            for (std::uint32_t i = 1; i < 65536; ++i)
                ASSERT_EQ(b[i] & 0xFF, (b[i - 1] + 1) & 0xFF)
                    << "block " << block << " sample " << i;
        }
    }
}

void shortWait(std::uint32_t) {
    std::this_thread::sleep_for(30ms);
}

// A pod that loses samples above 16 MHz: SpeedTest finds 167 after two
// tests, and the host's buffer state is as it was.
class FastLossyPod : public CapturePodFixture {
  protected:
    sim::CaptureGaps gaps() const override { return sim::gapsBelowDivider(2); }
};

TEST_F(FastLossyPod, SpeedTestFindsTheFastestRateWithoutGaps) {
    setTestItWait(shortWait);
    std::vector<std::uint32_t>& host = ownBuffer(65536, 9);
    gCapture.sampleBuffer = host.data();
    gCapture.bigBufferLength = gCapture.captureLength = 65536;
    gCapture.triggerIndex = 1234;
    EXPECT_EQ(TestIt(247), 0);
    EXPECT_EQ(TestIt(167), 167);
    EXPECT_EQ(SpeedTest(), 167);
    setTestItWait(nullptr);
    EXPECT_EQ(gCapture.sampleBuffer, host.data()) << "not the freed scratch buffer";
    EXPECT_EQ(gCapture.bigBufferLength, 65536u);
    EXPECT_EQ(gCapture.captureLength, 65536u);
    EXPECT_EQ(gCapture.triggerIndex, 1234u);
    EXPECT_EQ(host[0], 9u);
    EXPECT_EQ(liveWorkers(), 0);
}

// A pod that keeps up at 24 MHz: SpeedTest returns 247 after one test.
class CleanPod : public CapturePodFixture {};

TEST_F(CleanPod, SpeedTestStopsAtTheFirstRateThatPasses) {
    setTestItWait(shortWait);
    EXPECT_EQ(SpeedTest(), 247);
    setTestItWait(nullptr);
    EXPECT_EQ(commands(), (std::vector<Bytes>{{0x01, 1}})) << "one capture, at 24 MHz";
}

TEST_F(FastLossyPod, TestItWhoseCaptureCannotStartFails) {
    setTestItWait(shortWait);
    pod->injectFault(sim::Fault::failControl(0xA0, 8));
    EXPECT_EQ(TestIt(17), 0);
    setTestItWait(nullptr);
    EXPECT_EQ(gCapture.sampleBuffer, nullptr);
    EXPECT_EQ(gCapture.bigBufferLength, 0u);
}

// ---- misuse -----------------------------------------------------------------

// Nothing of a capture runs: no reader, no registered stop, no running flag.
void expectNothingRunning() {
    EXPECT_EQ(liveWorkers(), 0);
    EXPECT_EQ(runningActivity(), nullptr);
    std::uint8_t running = 0xEE;
    CaptureStatus(nullptr, &running, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(running, 0);
}

// A pod that refuses the GO command is not sampling: the start says 0 and
// leaves nothing running, and TestIt does not pass a rate it never sampled.
TEST_F(SilentPod, RefusedGoReturns0AndLeavesNothingRunning) {
    std::vector<std::uint32_t>& buf = ownBuffer(131072);
    for (std::uint32_t chan : {1u, 3u}) {
        pod->injectFault(sim::Fault::fail(sim::kCommandEndpoint));
        EXPECT_EQ(StartCapture(chan, 0, 1, 128, 247, 0, kTwoSteps, 0, buf.data(), 131072, 0), 0)
            << chan;
        expectNothingRunning();
        pod->clearFaults();
    }
    setTestItWait(shortWait);
    pod->injectFault(sim::Fault::fail(sim::kCommandEndpoint));
    EXPECT_EQ(TestIt(247), 0);
    setTestItWait(nullptr);
    expectNothingRunning();
    pod->clearFaults();
    EXPECT_EQ(StartCapture(1, 0, 1, 128, 247, 0, kTwoSteps, 0, buf.data(), 131072, 0), 1)
        << "a later start goes through";
}

// An image that never says hello (every status read fails): the start gives
// up after the hello wait, sends no GO, and the wait's status reads leave no
// running flag behind.
TEST_F(SilentPod, FailedHelloWaitLeavesNothingRunning) {
    std::vector<std::uint32_t>& buf = ownBuffer(131072);
    sim::Fault f = sim::Fault::fail(kStatusEndpoint);
    f.count = 1000000;
    pod->injectFault(f);
    EXPECT_EQ(StartCapture(1, 0, 1, 128, 247, 0, kTwoSteps, 0, buf.data(), 131072, 0), 0);
    pod->clearFaults();
    EXPECT_TRUE(commands().empty()) << "no GO";
    expectNothingRunning();
}

struct LevelReadCase {
    const char* name;
    std::uint32_t mode;
    std::int32_t ntrig;
};

// A level above 255 is no analog code, but only the level triggers read it
// (their refusals are among the RefusedStart cases): the other triggers and
// a capture with the engine off start with any level.
TEST_F(SilentPod, LevelAbove255StartsWhereNoLevelTriggerReadsIt) {
    const LevelReadCase cases[] = {
        {"Immediate", 0, 0}, {"BeforeBlock", 3, 0}, {"Steps", 1, 2}, {"EngineOff", 2, -1}};
    std::vector<std::uint32_t>& buf = ownBuffer(131072);
    for (const LevelReadCase& c : cases) {
        for (std::uint32_t level : {256u, 0xFFFFFFFFu}) {
            EXPECT_EQ(StartCapture(1, c.mode, 1, level, 247, 0, kTwoSteps, c.ntrig, buf.data(),
                                   131072, 0),
                      1)
                << c.name << " " << level;
            EXPECT_EQ(status().running, 1) << c.name;
            EXPECT_EQ(StopCapture(), 1);
        }
    }
}

// A code outside the RateCode table captures at 24 MHz.
TEST_F(CountingPod, CodeOutsideTheTableCapturesAt24MHz) {
    std::vector<std::uint32_t>& buf = ownBuffer(131072);
    for (std::uint32_t code : test::kNoRateCodes) {
        pod->clearRecords();
        ASSERT_EQ(StartCapture(1, 0, 1, 128, code, 0, kTwoSteps, 0, buf.data(), 131072, 0), 1)
            << code;
        EXPECT_EQ(commands(), (std::vector<Bytes>{{0x01, 1}})) << code;
        EXPECT_DOUBLE_EQ(pod->sampleRate(), 24e6) << code;
        EXPECT_EQ(StopCapture(), 1);
    }
}

// TestIt tries a code outside the table at 24 MHz, and a pod that keeps up
// there passes it.
TEST_F(CleanPod, TestItTriesACodeOutsideTheTableAt24MHz) {
    setTestItWait(shortWait);
    EXPECT_EQ(TestIt(100), 100);
    setTestItWait(nullptr);
    EXPECT_EQ(commands(), (std::vector<Bytes>{{0x01, 1}}));
}

// A transfer that failed or came back short in the middle of a capture is
// not in the buffer, and the capture says so: it counts as a gap, in the
// status while the capture runs and in the Breaks it ends with. What was
// lost belongs to that capture: the next one, and TestIt's after another
// lossy one, start again from no gaps.
TEST_F(CountingPod, LostTransferCountsAsAGap) {
    const sim::Fault faults[] = {sim::Fault::fail(kSampleEndpoint, 3),
                                 sim::Fault::shortTransfer(kSampleEndpoint, 1000, 3)};
    // A capture that runs until it completes, with the fault given; its
    // status once complete.
    const auto capture = [this](const sim::Fault* fault) {
        std::vector<std::uint32_t>& buf = ownBuffer(4 * 65536);
        if (fault) pod->injectFault(*fault);
        Status s;
        s.result = StartCapture(1, 0, 1, 128, 247, 0, kTwoSteps, 0, buf.data(), 4 * 65536, 0);
        if (s.result == 1 && waitForCompletion()) s = status();
        pod->clearFaults();
        return s;
    };
    for (const sim::Fault& fault : faults) {
        const Status s = capture(&fault);
        EXPECT_EQ(s.triggered, 1);
        EXPECT_GE(s.breaks, 1);
        EXPECT_GE(s.result, 1);
        EXPECT_EQ(StopCapture(), 1);
        EXPECT_GE(gBreaks.load(), 1) << "the Breaks the capture ends with";

        const Status clean = capture(nullptr);
        EXPECT_EQ(clean.triggered, 1);
        EXPECT_EQ(clean.breaks, 0) << "the gaps of the capture before";
        EXPECT_EQ(StopCapture(), 1);
        EXPECT_EQ(gBreaks.load(), 0);

        capture(&fault);
        EXPECT_EQ(StopCapture(), 1);
        setTestItWait(shortWait);
        EXPECT_EQ(TestIt(247), 247) << "the gaps of the capture before";
        setTestItWait(nullptr);
    }
}

// The pod's own count (250 here) and the transfers lost on the way stop at
// 255 together, as the pod's count alone does: they never wrap round.
class NearlySaturatedPod : public CountingPod {
  protected:
    sim::CaptureGaps gaps() const override {
        return [](std::uint8_t) -> std::uint8_t { return 250; };
    }
};

TEST_F(NearlySaturatedPod, GapsStopAt255) {
    std::vector<std::uint32_t>& buf = ownBuffer(4 * 65536);
    sim::Fault lost = sim::Fault::fail(kSampleEndpoint, 3);
    lost.count = 10;
    pod->injectFault(lost);
    ASSERT_EQ(StartCapture(1, 0, 1, 128, 247, 0, kTwoSteps, 0, buf.data(), 4 * 65536, 0), 1);
    ASSERT_TRUE(waitForCompletion());
    EXPECT_EQ(status().breaks, 255);
    EXPECT_EQ(StopCapture(), 1);
    EXPECT_EQ(gBreaks.load(), 255);
}

// Channel-order samples that count up over all 16 channels.
class SixteenChannelCounter : public CapturePodFixture {
  protected:
    SampleFunction samples() const override {
        return [](std::uint64_t p) { return static_cast<std::uint32_t>(p & 0xFFFF); };
    }
};

// With the engine off the capture runs round the buffer until StopCapture,
// which turns it as it turns a triggered one: the oldest sample first, then
// every sample in the order it was taken, the newest last.
TEST_F(SixteenChannelCounter, FreeRunningCaptureIsTurnedOldestFirst) {
    constexpr std::uint32_t kBlock = 32768;
    constexpr std::uint32_t kLength = 4 * kBlock;
    std::vector<std::uint32_t>& buf = ownBuffer(kLength);
    ASSERT_EQ(StartCapture(3, 0, 1, 128, 247, 0, kTwoSteps, -1, buf.data(), kLength, 0), 1);
    // What the pod delivered may still wait in the reader's queue: the test
    // waits until the driver itself came round the buffer (its write position
    // went back, however seldom a busy machine lets this thread look), and
    // the oldest sample sits where the next block goes.
    std::int32_t lastWrite = -1;
    bool cameRound = false;
    ASSERT_TRUE(waitFor(
        [&] {
            std::int32_t start = -1, write = -1;
            CaptureStatus(nullptr, nullptr, nullptr, &start, &write, nullptr, nullptr);
            if (write < lastWrite) cameRound = true;
            lastWrite = write;
            return cameRound && start == write;
        },
        std::chrono::seconds(60)));
    ASSERT_EQ(StopCapture(), 1);
    ASSERT_EQ(gBreaks.load(), 0) << "a block was lost: the buffer cannot be one piece";
    EXPECT_EQ(GetActualCaptureLength(), 0) << "the engine stayed off";
    EXPECT_EQ(gCapture.bufferStart, 0u);
    for (std::uint32_t i = 1; i < kLength; ++i)
        ASSERT_EQ(buf[i] & 0xFFFF, (buf[i - 1] + 1) & 0xFFFF) << "sample " << i;

    // The next capture has not come round when it is stopped (the pod
    // delivers two blocks, after the start's drain, then holds the rest):
    // nothing is turned, and its samples stand from index 0 on in the order
    // they were taken, whatever the capture before it did.
    constexpr std::uint32_t kFill = 0xABCD0000u;
    std::vector<std::uint32_t>& next = ownBuffer(kLength, kFill);
    sim::Fault held = sim::Fault::stallFor(kSampleEndpoint, test::kPatience, 3);
    held.count = 1'000'000;
    pod->injectFault(held);
    ASSERT_EQ(StartCapture(3, 0, 1, 128, 247, 0, kTwoSteps, -1, next.data(), kLength, 0), 1);
    ASSERT_TRUE(waitFor([] { return status().write == 2 * kBlock; }));
    ASSERT_EQ(StopCapture(), 1);
    pod->clearFaults();
    for (std::uint32_t i = 0; i < kLength; ++i)
        ASSERT_EQ(next[i], i < 2 * kBlock ? kFill | i : kFill) << "sample " << i;
}

struct EveryStartCase {
    const char* name;
    std::function<int(std::uint32_t code)> start;
    std::function<int()> stop;
    bool generates;  // the generator plays at the code's rate; else the pod samples
};

void PrintTo(const EveryStartCase& c, std::ostream* os) {
    *os << c.name;
}

class EveryStart : public CountingPod, public ::testing::WithParamInterface<EveryStartCase> {
  protected:
    // The rate the pod runs at now: its sample rate, or the generator's.
    double runningRate() const {
        double hz = pod->sampleRate();
        if (GetParam().generates) {
            hz = 0;
            pod->withBehaviour([&](sim::PodBehaviour* b) {
                if (auto* g = dynamic_cast<sim::GeneratorBehaviour*>(b))
                    hz = sim::generatorSampleRate(g->record());
            });
        }
        return hz;
    }
};

// The same code outside the RateCode table, given to every start of the
// pod, runs: 24 MHz where the pod samples, 16 MHz where it plays a pattern;
// a code of the table runs at its own rate.
TEST_P(EveryStart, RunsACodeOutsideTheTableAtTheFallbackRate) {
    const EveryStartCase& c = GetParam();
    const double fallback = c.generates ? test::kFallbackGeneratorHz : test::kFallbackSamplingHz;
    for (std::uint32_t code : {100u, 87u}) {
        SCOPED_TRACE(code);
        // The plug-ins' preparation (alternate setting 1), which the
        // streaming starts need; the other starts choose their own setting.
        ASSERT_EQ(InitializeKQExtractor(1, 2), 1);
        ASSERT_EQ(c.start(code), 1);
        EXPECT_DOUBLE_EQ(runningRate(), code == 87 ? 8e6 : fallback);
        c.stop();
        EXPECT_EQ(liveWorkers(), 0);
    }
}

std::uint8_t gStreamBlock[65536];
std::uint32_t gWords[4 * 65536];

INSTANTIATE_TEST_SUITE_P(
    Starts, EveryStart,
    ::testing::Values(EveryStartCase{"StartStreamingCapture",
                                     [](std::uint32_t code) {
                                         return StartStreamingCapture(code, 2, gStreamBlock, 0,
                                                                      gStreamBlock, 65536, 65536);
                                     },
                                     [] { return StopStream(); }, false},
                      EveryStartCase{"StartStreamingCapture16",
                                     [](std::uint32_t code) {
                                         return StartStreamingCapture16(code, 2, gWords, 0, gWords,
                                                                        65536, 65536);
                                     },
                                     [] { return StopStream(); }, false},
                      EveryStartCase{"StartCapture",
                                     [](std::uint32_t code) {
                                         return StartCapture(3, 0, 1, 128, code, 0, kTwoSteps, -1,
                                                             gWords, 65536, 0);
                                     },
                                     [] { return StopCapture(); }, false},
                      EveryStartCase{
                          "StartPulseCount",
                          [](std::uint32_t code) { return StartPulseCount(8, code, 0, 0); },
                          [] { return StopPulseCount(); }, false},
                      EveryStartCase{"StartGenerate",
                                     [](std::uint32_t code) {
                                         return StartLoopGenerate(8, code, 0x80, gWords, 65536, 1);
                                     },
                                     [] { return StopGenerate(); }, true}),
    [](const auto& p) { return std::string(p.param.name); });

// A process that ends while a capture runs (no StopCapture) ends normally:
// its reader is stopped before the state it uses is torn down.
TEST_F(CountingPod, ProcessEndingWhileCapturingExitsNormally) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::vector<std::uint32_t>& buf = ownBuffer(4 * 65536);
    EXPECT_EXIT(
        {
            if (StartCapture(1, 0, 1, 128, 247, 0, kTwoSteps, -1, buf.data(), 4 * 65536, 0) != 1)
                std::_Exit(3);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
