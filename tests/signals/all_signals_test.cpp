// GetAllSignals through the simulated pod: a whole capture from start to
// stop, the digital sample it reports, and the readings it refuses.
#include "signals/all_signals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "../common/pod_wiring.h"
#include "capture/capture_state.h"
#include "driver_pod_bus.h"
#include "link/pod_identity.h"
#include "link/pod_link.h"
#include "sim/pod/capture_behaviour.h"
#include "sim/sample_file_stimulus.h"
#include "stream/activity.h"
#include "stream/worker_threads.h"
#include "veltra.h"

namespace {

using namespace veltra;
using namespace std::chrono_literals;

// The pod's level on every channel: pod bytes 0x10 and 0x80 are channels 0
// and 8.
constexpr std::uint8_t kPodByte0 = 0x10;
constexpr std::uint8_t kPodByte1 = 0x80;

class AllSignals : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto why = test::testPodBackendMissing(); !why.empty()) GTEST_SKIP() << why;
    }
    void plug(bool sends, sim::CaptureGaps gaps = {}) {
        sim::PodConfig c = test::driverPodConfig(4);
        if (sends) {
            auto level = std::make_shared<const std::vector<std::uint8_t>>(
                std::vector<std::uint8_t>{kPodByte0, kPodByte1});
            c.samples = [level](const sim::StimulusParams& p) -> std::unique_ptr<sim::Stimulus> {
                return std::make_unique<sim::SampleFileStimulus>(level, p.channels > 8 ? 2 : 1);
            };
        }
        c.captureGaps = std::move(gaps);
        pods.renew();  // a new bus each time
        pod = pods.plug(c);
        ASSERT_EQ(InitializeKQPod(1), 1);
    }
    void TearDown() override {
        EXPECT_EQ(liveWorkers(), 0);
        EXPECT_EQ(gCapture.sampleBuffer, nullptr) << "the deleted buffer is still named";
        EXPECT_EQ(gCapture.bigBufferLength, 0u);
        pods.release();
        gCapture = CaptureState{};
    }

    test::DriverPodBus pods;
    std::shared_ptr<sim::SimPod> pod;
    std::int32_t ch1 = 1234, ch2 = 1234;
    std::uint32_t digital = 0xDEAD;
};

// No analog channel is captured in this system: the voltages say so, and the
// digital sample is still read.
TEST_F(AllSignals, ReportsTheDigitalSampleAndNoUnmeasuredVoltage) {
    plug(true);
    ASSERT_EQ(GetAllSignals(&ch1, &ch2, &digital), 1u);
    EXPECT_EQ(digital, test::channelOrder(kPodByte0, kPodByte1));
    EXPECT_EQ(digital, 0x0101u);
    EXPECT_EQ(ch1, VELTRA_NO_VOLTAGE);
    EXPECT_EQ(ch2, VELTRA_NO_VOLTAGE);
}

// It is an activity: a count that runs is ended first.
TEST_F(AllSignals, EndsTheRunningActivityFirst) {
    plug(true);
    ASSERT_EQ(StartPulseCount(8, 17, 0, 0), 1);
    ASSERT_EQ(GetAllSignals(&ch1, &ch2, &digital), 1u);
    EXPECT_EQ(runningActivity(), nullptr);
}

struct FailureCase {
    const char* name;
    bool sends;
    bool gaps;
    bool noPod;
};

class AllSignalsFailure : public AllSignals, public ::testing::WithParamInterface<FailureCase> {};

// No pod (the capture cannot start), a pod that never sends (the capture
// cannot finish), a pod that loses samples (the buffer holds filler): 0,
// with nothing written, in bounded time.
TEST_P(AllSignalsFailure, FailsCleanlyAndWritesNothing) {
    const FailureCase& c = GetParam();
    plug(c.sends, c.gaps ? sim::gapsBelowDivider(255) : sim::CaptureGaps{});
    if (c.noPod) ClosePod();
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(GetAllSignals(&ch1, &ch2, &digital), 0u);
    // A guard against waiting for ever, with room for a busy machine: the
    // driver gives up after its own 3 s.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 30s);
    EXPECT_EQ(ch1, 1234);
    EXPECT_EQ(ch2, 1234);
    EXPECT_EQ(digital, 0xDEADu);
}

INSTANTIATE_TEST_SUITE_P(Cases, AllSignalsFailure,
                         ::testing::Values(FailureCase{"no_pod", true, false, true},
                                           FailureCase{"silent_pod", false, false, false},
                                           FailureCase{"lost_samples", true, true, false}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
