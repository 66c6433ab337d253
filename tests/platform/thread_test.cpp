#include "thread/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "thread/event.h"

namespace {

using veltra::thread::AutoResetEvent;

TEST(AutoResetEvent, WaitTimesOutWhenNeverSet) {
    AutoResetEvent e;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(e.wait(30));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(30));
    EXPECT_FALSE(e.wait(0));
}

TEST(AutoResetEvent, OneSignalWakesOneWaitOnly) {
    AutoResetEvent e;
    e.set();
    e.set();  // signals do not count up
    EXPECT_TRUE(e.isSet());
    EXPECT_TRUE(e.wait(0));
    EXPECT_FALSE(e.wait(0));
    e.set();
    e.reset();
    EXPECT_FALSE(e.wait(0));
}

TEST(AutoResetEvent, SetFromAnotherThreadWakesAnEndlessWait) {
    AutoResetEvent e;
    std::atomic<bool> woke{false};
    std::thread waiter([&] { woke = e.wait(); });
    e.set();
    waiter.join();
    EXPECT_TRUE(woke);
    EXPECT_FALSE(e.isSet());
}

TEST(Threads, TimeCriticalStartRunsTheBodyWithOrWithoutPrivilege) {
    std::atomic<int> ran{0};
    std::thread t = veltra::thread::startTimeCritical([&] { ran = 1; });
    t.join();
    EXPECT_EQ(ran, 1);
}

TEST(Threads, TickAdvancesWithSleep) {
    const std::uint32_t t0 = veltra::thread::tickCountMs();
    veltra::thread::sleepMs(20);
    EXPECT_GE(static_cast<std::uint32_t>(veltra::thread::tickCountMs() - t0), 20u);
}

}  // namespace
