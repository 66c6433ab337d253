/*
 * Keeps one mutex-guarded flag with a condition variable: set raises it and wakes one waiter, and
 * a successful wait lowers it again.
 */
#include "thread/event.h"

#include <chrono>

namespace veltra::thread {

void AutoResetEvent::set() {
    {
        std::lock_guard lock(mutex_);
        signalled_ = true;
    }
    // Notified outside the lock, so the woken waiter need not block on the mutex.
    cv_.notify_one();
}

void AutoResetEvent::reset() {
    std::lock_guard lock(mutex_);
    signalled_ = false;
}

bool AutoResetEvent::isSet() const {
    std::lock_guard lock(mutex_);
    return signalled_;
}

bool AutoResetEvent::wait(std::uint32_t timeoutMs) {
    std::unique_lock lock(mutex_);
    if (timeoutMs == kInfinite) {
        cv_.wait(lock, [this] { return signalled_; });
    } else if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [this] { return signalled_; })) {
        return false;
    }
    signalled_ = false;
    return true;
}

}  // namespace veltra::thread
