// What the generator tests on a simulated pod share: the pod plugged and
// initialised as the host prepares it, the generator stopped and the pod
// released after each test, and a bounded wait.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "capture/capture_state.h"
#include "driver_pod_bus.h"
#include "veltra.h"
#include "wait_for.h"

namespace veltra::gentest {

class GeneratorPodTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto why = test::testPodBackendMissing(); !why.empty()) GTEST_SKIP() << why;
        pod = pods.plug(test::driverPodConfig(1.0));  // it plays at the record's rate
        // The host's preparation: alternate setting 0 (no EP 0x02), buffers 0x69.
        ASSERT_EQ(InitializeKQPod(1), 1);
    }
    void TearDown() override {
        StopGenerate();
        pods.release();
        gCapture = CaptureState{};
    }

    template <class F>
    static bool waitFor(F cond, std::chrono::milliseconds limit = test::kPatience) {
        return test::waitFor(cond, limit);
    }

    test::DriverPodBus pods;
    std::shared_ptr<sim::SimPod> pod;
};

}  // namespace veltra::gentest
