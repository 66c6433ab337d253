// AutoResetEvent: a signal that wakes one waiter and then resets itself.
//
// set() leaves the event signalled until one wait() takes the signal; a set()
// on an event that is already signalled changes nothing (signals do not
// count up). Waits measure their time-out on the steady clock.
//
// Thread-safe: any thread may set, wait or reset.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace veltra::thread {

// A time-out that never expires.
inline constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

class AutoResetEvent {
  public:
    AutoResetEvent() = default;
    AutoResetEvent(const AutoResetEvent&) = delete;
    AutoResetEvent& operator=(const AutoResetEvent&) = delete;

    // Signals the event: one current or future waiter returns true.
    void set();
    // Clears a signal that no waiter has taken yet.
    void reset();
    // Waits up to timeoutMs (kInfinite: without limit) for the signal and
    // takes it. True when the signal was taken, false after the time-out.
    // A time-out of 0 only polls.
    bool wait(std::uint32_t timeoutMs = kInfinite);
    // True when signalled; does not take the signal.
    bool isSet() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool signalled_ = false;
};

}  // namespace veltra::thread
