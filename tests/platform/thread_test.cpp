/*
 * Checks the thread helpers from outside: an auto-reset event's time-outs and signal handling,
 * including a wake from another thread; that a time-critical start runs its body; that a
 * normal-priority scope lowers the scheduling policy and restores it; and that the millisecond
 * tick counter advances across a sleep.
 */
#include "thread/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>

#include "thread/event.h"

namespace {

using veltra::thread::AutoResetEvent;

TEST(AutoResetEvent, WaitTimesOutWhenNeverSet) {
    AutoResetEvent e;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(e.wait(30));
    // The failed wait must have taken at least its whole 30 ms time-out.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(30));
    EXPECT_FALSE(e.wait(0));
}

TEST(AutoResetEvent, OneSignalWakesOneWaitOnly) {
    AutoResetEvent e;
    e.set();
    e.set();  // signals do not count up
    EXPECT_TRUE(e.isSet());
    // The first wait takes the single pending signal, so the next zero-time wait fails.
    EXPECT_TRUE(e.wait(0));
    EXPECT_FALSE(e.wait(0));
    e.set();
    // reset drops a pending signal before any wait can take it.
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
    // The waking wait took the signal, so none is left set.
    EXPECT_FALSE(e.isSet());
}

TEST(Threads, TimeCriticalStartRunsTheBodyWithOrWithoutPrivilege) {
    std::atomic<int> ran{0};
    std::thread t = veltra::thread::startTimeCritical([&] { ran = 1; });
    t.join();
    EXPECT_EQ(ran, 1);
}

// Returns the scheduling policy that pthread_getschedparam reports for the calling thread.
int currentPolicy() {
    int policy = -1;
    sched_param param{};
    pthread_getschedparam(pthread_self(), &policy, &param);
    return policy;
}

// A time-critical thread runs a stretch of its work at the normal priority
// and is time-critical again afterwards; where the process may not raise a
// thread, the scope changes nothing.
TEST(Threads, NormalPriorityScopeLowersForItsLifeAndRestores) {
    int inside = -1;
    int after = -1;
    int before = -1;
    std::thread t = veltra::thread::startTimeCritical([&] {
        before = currentPolicy();
        {
            veltra::thread::NormalPriorityScope fair;
            inside = currentPolicy();
        }
        after = currentPolicy();
    });
    t.join();
    // Inside the scope the policy is SCHED_OTHER whether or not the start could raise the thread.
    EXPECT_EQ(inside, SCHED_OTHER);
    EXPECT_EQ(after, before);
}

TEST(Threads, TickAdvancesWithSleep) {
    const std::uint32_t t0 = veltra::thread::tickCountMs();
    veltra::thread::sleepMs(20);
    // The difference is taken modulo 2^32, so a counter wrap between the reads still gives the
    // elapsed time: 0xFFFFFFF0 then 0x00000004 gives 20.
    EXPECT_GE(static_cast<std::uint32_t>(veltra::thread::tickCountMs() - t0), 20u);
}

}  // namespace
