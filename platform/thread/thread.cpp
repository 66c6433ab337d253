/*
 * Wraps POSIX scheduling and std::chrono for the driver's threads: it raises a thread to the top
 * SCHED_FIFO priority, drops it to SCHED_OTHER for a scope and back, and provides sleeps and a
 * wrapping millisecond tick.
 */
#include "thread/thread.h"

#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <utility>

namespace veltra::thread {

bool makeCurrentThreadTimeCritical() {
    sched_param param{};
    param.sched_priority = sched_get_priority_max(SCHED_FIFO);
    // sched_get_priority_max returns -1 on error; the thread then stays as it is.
    if (param.sched_priority < 0) return false;
    // Refused without CAP_SYS_NICE or an RLIMIT_RTPRIO: the thread then keeps
    // its normal priority, which is the documented fallback.
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

NormalPriorityScope::NormalPriorityScope() {
    sched_param param{};
    if (pthread_getschedparam(pthread_self(), &policy_, &param) != 0) return;
    // Already at the normal policy: nothing is lowered, so lowered_ stays false and the destructor
    // restores nothing.
    if (policy_ == SCHED_OTHER) return;
    priority_ = param.sched_priority;
    sched_param normal{};
    lowered_ = pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal) == 0;
}

NormalPriorityScope::~NormalPriorityScope() {
    if (!lowered_) return;
    sched_param param{};
    param.sched_priority = priority_;
    pthread_setschedparam(pthread_self(), policy_, &param);
}

std::thread startTimeCritical(std::function<void()> body) {
    return std::thread([body = std::move(body)] {
        makeCurrentThreadTimeCritical();
        body();
    });
}

void sleepMs(std::uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void sleepMicroseconds(std::uint32_t us) {
    std::this_thread::sleep_for(std::chrono::microseconds(us));
}

std::uint32_t tickCountMs() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    // The cast keeps the low 32 bits, so the tick wraps; unsigned differences still work, e.g. 5 -
    // 0xFFFFFFFB = 10.
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

}  // namespace veltra::thread
