// A plug-in's starts and stops misused as a careless host would: a second
// StartExtraction without a stop, and starts and stops from two threads at
// once. Text must keep flowing while a run goes, and a stop must leave
// nothing running. Linked with the I2C plug-in: every plug-in carries the
// same skeleton.
#include <atomic>
#include <chrono>
#include <thread>

#include "../common/pod_extraction.h"
#include "VeltraI2C.h"
#include "extractor.h"
#include "stream/activity.h"
#include "stream/worker_threads.h"
#include "veltra.h"

namespace {

using namespace std::chrono_literals;

int32_t startI2C() {
    return StartExtraction(1, 1, 0, 1, 0, 1, 0, 1, 0x10, 0x08);
}

class ExtractionMisuse : public veltra::test::PodExtraction {
  protected:
    ExtractionMisuse() : PodExtraction("i2c") {}

    // Text keeps coming: the stream and the worker both run.
    static bool textFlows() {
        const auto deadline = std::chrono::steady_clock::now() + veltra::test::kPatience;
        std::string text;
        while (text.size() < 200 && std::chrono::steady_clock::now() < deadline) {
            text += veltra::test::drainRing();
            std::this_thread::sleep_for(10ms);
        }
        return text.size() >= 200;
    }

    // Nothing of the plug-in or the driver runs any more: no reader, and no
    // text arrives.
    static void expectStopped() {
        EXPECT_EQ(veltra::liveWorkers(), 0);
        EXPECT_EQ(veltra::runningActivity(), nullptr);
        veltra::test::drainRing();
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(ExtractionBufferCount(), 0u);
    }
};

// The second start ends the first run (its stream and its worker) before it
// prepares the pod again; before the mend the first run's reader went on
// with a device and queue pulled from under it (a use-after-free).
TEST_F(ExtractionMisuse, SecondStartWithoutStopEndsTheFirstRun) {
    ASSERT_EQ(startI2C(), 1);
    ASSERT_TRUE(textFlows());
    ASSERT_EQ(startI2C(), 1);
    EXPECT_TRUE(textFlows());
    EXPECT_EQ(veltra::liveWorkers(), 1);
    EXPECT_EQ(StopExtraction(), 1);
    expectStopped();
}

// One thread starts again and again, another stops again and again: the
// calls are served one after the other, nothing crashes, and a last stop
// leaves nothing running. Run under ThreadSanitizer too.
TEST_F(ExtractionMisuse, StartsAndStopsFromTwoThreadsAreSerialised) {
    constexpr int kRounds = 12;
    std::atomic<bool> go{false};
    std::atomic<int> started{0};
    std::thread starter([&] {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < kRounds; ++i) started += startI2C();
    });
    std::thread stopper([&] {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < kRounds; ++i) {
            StopExtraction();
            std::this_thread::sleep_for(5ms);
        }
    });
    go.store(true);
    starter.join();
    stopper.join();
    EXPECT_EQ(started.load(), kRounds);
    EXPECT_EQ(StopExtraction(), 1);
    expectStopped();
    // And the plug-in starts cleanly afterwards.
    ASSERT_EQ(startI2C(), 1);
    EXPECT_TRUE(textFlows());
    EXPECT_EQ(StopExtraction(), 1);
}

}  // namespace
