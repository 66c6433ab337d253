// A simulated pod on a bus of its own for the capture tests, opened as the
// host opens it, with a stimulus whose every sample is known, and a clean
// capture state before and after each test. The bus is the test program's
// backend (test_pod_bus.h).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "capture/capture_control.h"
#include "capture/capture_state.h"
#include "driver_pod_bus.h"
#include "link/channel_maps.h"
#include "link/pod_identity.h"
#include "link/pod_link.h"
#include "sim/pod/capture_behaviour.h"
#include "stream/worker_threads.h"
#include "veltra.h"
#include "wait_for.h"

namespace veltra::test {

// Channel-order sample value (bits 0-15) at stream sample p.
using SampleFunction = std::function<std::uint32_t(std::uint64_t p)>;

// The pod's bytes of a stream whose channel-order samples f gives: each
// value goes out in the pod's wiring order through the inverse channel maps,
// taken when the stream starts (the pod makes its samples on its own thread,
// while the driver may load its maps again).
class KnownSamples : public sim::Stimulus {
  public:
    KnownSamples(SampleFunction f, unsigned channels)
        : f_(std::move(f)), bytesPerSample_(channels > 8 ? 2 : 1), maps_(gChannelMaps) {}

    void read(std::uint8_t* dst, std::size_t n) override {
        for (std::size_t i = 0; i < n; ++i, ++pos_) {
            const std::uint32_t v = f_(pos_ / bytesPerSample_);
            const bool high = bytesPerSample_ == 2 && pos_ % 2 == 1;
            dst[i] = static_cast<std::uint8_t>(high ? maps_.inverseHigh[v >> 8 & 0xFF]
                                                    : maps_.inverseLow[v & 0xFF]);
        }
    }

  private:
    SampleFunction f_;
    unsigned bytesPerSample_;
    ChannelMaps maps_;
    std::uint64_t pos_ = 0;
};

class CapturePodFixture : public ::testing::Test {
  protected:
    // The pod of the test: none streams nothing at all.
    virtual SampleFunction samples() const {
        return [](std::uint64_t p) { return static_cast<std::uint32_t>(p * 5); };
    }
    virtual sim::CaptureGaps gaps() const { return {}; }

    sim::PodConfig podConfig() const {
        sim::PodConfig c = driverPodConfig(0);
        if (SampleFunction f = samples()) {
            c.samples = [f](const sim::StimulusParams& params) -> std::unique_ptr<sim::Stimulus> {
                return std::make_unique<KnownSamples>(f, params.channels);
            };
        }
        c.captureGaps = gaps();
        return c;
    }

    void SetUp() override {
        gCapture = CaptureState{};
        if (auto why = testPodBackendMissing(); !why.empty()) GTEST_SKIP() << why;
        pod = pods.plug(podConfig());
        ASSERT_EQ(InitializeKQPod(1), 1);
        // The identity calibration, so that bits 16-31 stay as written.
        sim::storeCalibrationWords(*pod, {1310720, 1310720, 128u << 24, 128u << 24});
        pod->clearRecords();
    }
    void TearDown() override {
        StopCapture();
        EXPECT_EQ(liveWorkers(), 0);
        pods.release();
        gCapture = CaptureState{};
    }

    template <class F>
    static bool waitFor(F cond, std::chrono::milliseconds limit = test::kPatience) {
        return test::waitFor(cond, limit);
    }

    struct Status {
        std::uint8_t breaks = 0, running = 0, triggered = 0, percent = 0;
        std::int32_t start = 0, write = 0, trigger = 0, result = 0;
    };
    static Status status() {
        Status s;
        s.result = CaptureStatus(&s.breaks, &s.running, &s.triggered, &s.start, &s.write,
                                 &s.trigger, &s.percent);
        return s;
    }

    // Waits until the capture has ended by itself.
    bool waitForCompletion() {
        return waitFor([] { return status().running == 0; });
    }

    // The EP1 OUT commands since the last clearRecords().
    std::vector<std::vector<std::uint8_t>> commands() const {
        std::vector<std::vector<std::uint8_t>> out;
        for (const auto& c : pod->commandLog()) out.push_back(c.bytes);
        return out;
    }

    // A buffer that outlives the capture: TearDown stops a capture still
    // running before the buffers go.
    std::vector<std::uint32_t>& ownBuffer(std::size_t n, std::uint32_t fill = 0) {
        buffers_.push_back(std::make_unique<std::vector<std::uint32_t>>(n, fill));
        return *buffers_.back();
    }

    DriverPodBus pods;
    std::shared_ptr<sim::SimPod> pod;

  private:
    std::vector<std::unique_ptr<std::vector<std::uint32_t>>> buffers_;
};

}  // namespace veltra::test
