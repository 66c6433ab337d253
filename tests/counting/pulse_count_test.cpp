// Live counting end to end: the simulated pod plays a known pattern once and
// then holds its last sample; the counting thread counts what arrives; the
// counters must equal the changes that the pattern holds, per channel.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "../common/pod_wiring.h"
#include "../common/wait_for.h"
#include "counting/edge_counter.h"
#include "driver_pod_bus.h"
#include "link/pod_identity.h"
#include "link/pod_link.h"
#include "sim/sample_file_stimulus.h"
#include "stream/activity.h"
#include "stream/worker_flags.h"
#include "stream/worker_threads.h"
#include "veltra.h"

namespace {

using namespace veltra;
using namespace std::chrono_literals;
using Counts = std::array<std::uint32_t, 16>;
using Bytes = std::vector<std::uint8_t>;

// A binary counter in pod bytes, one or two bytes a sample.
Bytes counterPattern(std::uint32_t samples, int width) {
    Bytes out;
    for (std::uint32_t j = 0; j < samples; ++j) {
        out.push_back(static_cast<std::uint8_t>(j));
        if (width == 16) out.push_back(static_cast<std::uint8_t>(j >> 8));
    }
    return out;
}

// The changes that a pattern holds, counted where the sample after the
// change qualifies.
Counts edgesSent(const Bytes& pod, int width, std::uint32_t mask, std::uint32_t value) {
    const std::size_t step = width == 16 ? 2 : 1;
    auto sample = [&](std::size_t i) {
        return test::channelOrder(pod[i], step == 2 ? pod[i + 1] : 0);
    };
    Counts c{};
    std::uint32_t previous = sample(0);
    for (std::size_t i = 0; i + step <= pod.size(); i += step) {
        const std::uint32_t s = sample(i);
        if ((s & mask) == value)
            for (int k = 0; k < 16; ++k) c[k] += ((previous ^ s) >> k) & 1;
        previous = s;
    }
    return c;
}

Counts pulseCounts() {
    Counts c{};
    GetPulseCount(&c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7], &c[8], &c[9], &c[10],
                  &c[11], &c[12], &c[13], &c[14], &c[15]);
    return c;
}

// The pattern, once, then its last sample; every read (one per completed
// transfer) is logged with its length.
class LoggedPattern : public sim::Stimulus {
  public:
    struct Log {
        std::mutex mutex;
        std::vector<std::size_t> reads;
    };
    LoggedPattern(std::shared_ptr<const Bytes> bytes, unsigned bytesPerSample,
                  std::shared_ptr<Log> log)
        : inner_(std::move(bytes), bytesPerSample), log_(std::move(log)) {}
    void read(std::uint8_t* dst, std::size_t n) override {
        inner_.read(dst, n);
        std::lock_guard lock(log_->mutex);
        log_->reads.push_back(n);
    }

  private:
    sim::SampleFileStimulus inner_;
    std::shared_ptr<Log> log_;
};

class PulseCount : public ::testing::Test {
  protected:
    static constexpr std::uint32_t kSamples = 600'000;  // about nine transfers a width

    void SetUp() override {
        if (auto why = test::testPodBackendMissing(); !why.empty()) GTEST_SKIP() << why;
        plugPod();
    }
    void TearDown() override {
        StopPulseCount();
        StopStream();
        pods.release();
    }

    // A pod that plays a counter pattern of the width it is started with.
    void plugPod() {
        pattern8 = std::make_shared<const Bytes>(counterPattern(kSamples, 8));
        pattern16 = std::make_shared<const Bytes>(counterPattern(kSamples, 16));
        sim::PodConfig c = test::driverPodConfig(1);
        c.samples = [this](const sim::StimulusParams& p) -> std::unique_ptr<sim::Stimulus> {
            const bool wide = p.channels == 16;
            return std::make_unique<LoggedPattern>(wide ? pattern16 : pattern8, wide ? 2 : 1, log);
        };
        pod = pods.plug(c);
        ASSERT_EQ(InitializeKQPod(1), 1);
    }

    const Bytes& pattern(int width) const { return width == 8 ? *pattern8 : *pattern16; }

    // Polls until the counters reach `expected` (or the patience runs out); every reading
    // on the way must stay at or below it.
    void expectCountsReach(const Counts& expected) {
        const auto end = std::chrono::steady_clock::now() + veltra::test::kPatience;
        Counts now = pulseCounts();
        while (now != expected && std::chrono::steady_clock::now() < end) {
            for (int k = 0; k < 16; ++k) ASSERT_LE(now[k], expected[k]) << "channel " << k;
            std::this_thread::sleep_for(1ms);
            now = pulseCounts();
        }
        EXPECT_EQ(now, expected);
    }

    std::shared_ptr<const Bytes> pattern8;
    std::shared_ptr<const Bytes> pattern16;
    std::shared_ptr<LoggedPattern::Log> log = std::make_shared<LoggedPattern::Log>();
    test::DriverPodBus pods;
    std::shared_ptr<sim::SimPod> pod;
};

struct QualifierCase {
    const char* name;
    std::uint8_t width;
    std::uint32_t mask;
    std::uint32_t value;
};

class PulseCountPattern : public PulseCount, public ::testing::WithParamInterface<QualifierCase> {};

TEST_P(PulseCountPattern, CountersEqualTheEdgesThePodSent) {
    const QualifierCase& c = GetParam();
    const Counts expected = edgesSent(pattern(c.width), c.width, c.mask, c.value);
    ASSERT_EQ(StartPulseCount(c.width, 247, c.mask, c.value), 1);
    expectCountsReach(expected);
    EXPECT_EQ(StopPulseCount(), 1);
    EXPECT_EQ(liveWorkers(), 0);
    EXPECT_EQ(pulseCounts(), expected) << "the counts stay after the stop";
}

INSTANTIATE_TEST_SUITE_P(Cases, PulseCountPattern,
                         ::testing::Values(QualifierCase{"every_change_8", 8, 0, 0},
                                           QualifierCase{"channel3_high_8", 8, 0x08, 0x08},
                                           QualifierCase{"every_change_16", 16, 0, 0},
                                           QualifierCase{"channel8_high_channel0_low_16", 16,
                                                         0x0101, 0x0100}),
                         [](const auto& p) { return std::string(p.param.name); });

// A transfer that comes back with 512 bytes is counted as 512 bytes, and its
// buffer goes back into the queue for a whole block, not for 512 bytes again.
TEST_F(PulseCount, AShortTransferIsCountedAndQueuedAgainAtFullLength) {
    pod->injectFault(sim::Fault::shortTransfer(0x86, 512, 3));
    ASSERT_EQ(StartPulseCount(8, 247, 0, 0), 1);
    expectCountsReach(edgesSent(pattern(8), 8, 0, 0));
    // Once round the queue and more: a buffer queued short would come back
    // short every 32 transfers.
    const auto end = std::chrono::steady_clock::now() + veltra::test::kPatience;
    auto reads = [&] {
        std::lock_guard lock(log->mutex);
        return log->reads;
    };
    while (reads().size() < 80 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(5ms);
    StopPulseCount();
    const std::vector<std::size_t> sizes = reads();
    ASSERT_GE(sizes.size(), 80u);
    EXPECT_EQ(std::count(sizes.begin(), sizes.end(), 512u), 1);
    EXPECT_EQ(std::count(sizes.begin(), sizes.end(), 65536u), static_cast<long>(sizes.size()) - 1);
}

// A transfer held for 600 ms: after 500 ms the thread cancels what is queued
// and goes on; no sample is lost and the count completes.
TEST_F(PulseCount, CountingGoesOnAfterAStall) {
    pod->injectFault(sim::Fault::stallFor(0x86, 600ms, 2));
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(StartPulseCount(16, 247, 0, 0), 1);
    expectCountsReach(edgesSent(pattern(16), 16, 0, 0));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 500ms)
        << "the stall did not happen while counting";
    EXPECT_EQ(StopPulseCount(), 1);
}

// With nothing to stop there is nothing to wait for. A stop that waited for the
// threads would take the driver's 1 s limit; the bound leaves room for a busy
// machine.
TEST_F(PulseCount, StopWithNoCountSinceLoadReturns) {
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(StopPulseCount(), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 400ms);
}

TEST_F(PulseCount, StopRightAfterStartReturnsAndEndsTheThread) {
    ASSERT_EQ(StartPulseCount(8, 247, 0, 0), 1);
    EXPECT_EQ(StopPulseCount(), 1);
    EXPECT_EQ(liveWorkers(), 0);
    EXPECT_EQ(StopPulseCount(), 1);
}

// A new start zeroes the counters. A pod that refuses GO is not sampling:
// the start says 0, as a stream's does, leaves no thread, no running flag and
// no activity behind, and the counters stay at 0.
TEST_F(PulseCount, ANewStartBeginsAtZeroAndARefusedGoLeavesNothingRunning) {
    ASSERT_EQ(StartPulseCount(8, 247, 0, 0), 1);
    expectCountsReach(edgesSent(pattern(8), 8, 0, 0));
    StopPulseCount();
    pod->injectFault(sim::Fault::fail(0x01));
    EXPECT_EQ(StartPulseCount(8, 247, 0, 0), 0);
    EXPECT_EQ(liveWorkers(), 0);
    EXPECT_EQ(gWorkerFlags.running.load(), 0);
    EXPECT_EQ(runningActivity(), nullptr);
    EXPECT_EQ(pulseCounts(), Counts{});
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(pulseCounts(), Counts{});
    ASSERT_EQ(StartPulseCount(8, 247, 0, 0), 1);
    expectCountsReach(edgesSent(pattern(8), 8, 0, 0));
}

// A pod that never says hello: the start fails and leaves no running flag
// (the hello wait sets it as it reads).
TEST_F(PulseCount, AStartWithoutHelloLeavesNothingRunning) {
    sim::Fault silent = sim::Fault::fail(0x81);
    silent.count = 1'000'000;
    pod->injectFault(silent);
    EXPECT_EQ(StartPulseCount(8, 247, 0, 0), 0);
    EXPECT_EQ(liveWorkers(), 0);
    EXPECT_EQ(gWorkerFlags.running.load(), 0);
}

// After StopPulseCount the pod goes on sampling: what EP 0x86 brings are
// samples, not a reply, so GetSignals fails (it returned 1 with sample bytes
// as the values before the mend) and leaves the values alone. Once a mode
// image runs, it reads again.
TEST_F(PulseCount, GetSignalsAfterACountFailsRatherThanReturnSamples) {
    ASSERT_EQ(StartPulseCount(8, 247, 0, 0), 1);
    expectCountsReach(edgesSent(pattern(8), 8, 0, 0));
    ASSERT_EQ(StopPulseCount(), 1);
    std::vector<std::uint32_t> got(4, 0xDEAD);
    EXPECT_EQ(GetSignals(0, 4, got.data()), 0);
    EXPECT_EQ(got, std::vector<std::uint32_t>(4, 0xDEAD));
    ASSERT_EQ(SetMode(0x01), 1);
    EXPECT_EQ(GetSignals(0, 4, got.data()), 1);
}

// CPU time of the whole process, in seconds.
double processCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The pod is pulled out while it counts. The thread notices that the device
// is gone and waits for its stop instead of queueing transfers that fail at
// once: over a second the process uses next to no CPU (before the mend the
// thread took a whole core), and the stop ends it within the driver's limit.
TEST_F(PulseCount, UnpluggedWhileCountingTheThreadWaitsWithoutSpinning) {
    ASSERT_EQ(StartPulseCount(8, 17, 0, 0), 1);
    ASSERT_TRUE([&] {
        const auto end = std::chrono::steady_clock::now() + veltra::test::kPatience;
        while (pulseCounts() == Counts{} && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(1ms);
        return pulseCounts() != Counts{};
    }());
    pods.unplug(pod);
    std::this_thread::sleep_for(100ms);  // the thread notices
    EXPECT_EQ(StillThere(), 0);

    const double cpu0 = processCpuSeconds();
    std::this_thread::sleep_for(1s);
    const double used = processCpuSeconds() - cpu0;
    // Under umockdev the emulated device node is always ready to poll once
    // the device is gone, so libusb's event thread reaps without pause: there
    // the process's CPU time says nothing of the counting thread.
    if (std::string_view(test::testPodBackend()) == "simulated") {
        EXPECT_LT(used, 0.05) << "seconds of CPU in one second with the pod gone";
    }
    EXPECT_EQ(liveWorkers(), 1) << "the thread waits for the stop";
    EXPECT_EQ(StopPulseCount(), 1);
    EXPECT_EQ(liveWorkers(), 0);
}

TEST_F(PulseCount, AFailedDownloadStartsNothingAndKeepsTheCounters) {
    gCounting.counter[2].store(7);
    pod->injectFault(sim::Fault::failControl(0xA0));
    EXPECT_EQ(StartPulseCount(8, 247, 0, 0), 0);
    EXPECT_EQ(liveWorkers(), 0);
    EXPECT_EQ(runningActivity(), nullptr);
    EXPECT_EQ(pulseCounts()[2], 7u);
    EXPECT_EQ(pod->altSetting(), 1) << "setting 1 is selected whatever the download's result";
}

// Counting is an activity: a stream start ends it, and StopPulseCount then
// leaves the stream alone.
TEST_F(PulseCount, AStreamStartEndsTheCountAndStopPulseCountLeavesTheStream) {
    ASSERT_EQ(StartPulseCount(8, 247, 0, 0), 1);
    std::vector<std::uint8_t> block(65536);
    std::uint8_t trig[4] = {};
    ASSERT_EQ(StartStreamingCapture(247, 2, trig, 0, block.data(), 65536, 65536), 1);
    EXPECT_EQ(liveWorkers(), 1);
    EXPECT_EQ(StopPulseCount(), 1);
    EXPECT_EQ(liveWorkers(), 1);
    EXPECT_NE(runningActivity(), nullptr);
    EXPECT_EQ(StopStream(), 1);
    EXPECT_EQ(liveWorkers(), 0);
}

// A process that ends while a count runs ends normally: the thread is
// stopped before the transfer queue it uses is torn down.
TEST_F(PulseCount, ProcessEndingWhileCountingExitsNormally) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (StartPulseCount(8, 247, 0, 0) != 1) std::_Exit(3);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
