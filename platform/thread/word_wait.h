// Sleeping until a 32-bit atomic word changes, with a time-out: the wait of
// a consumer on a lock-free ring whose producer must never block.
//
// The waker pays for a system call only while someone waits: a waiter
// announces itself in a count before it looks at the word a last time, and
// the waker looks at that count after it has changed the word (both in
// sequentially consistent order, so one of the two always sees the other).
#pragma once

#include <atomic>
#include <cstdint>

namespace veltra::thread {

class WordWait {
  public:
    constexpr WordWait() = default;
    WordWait(const WordWait&) = delete;
    WordWait& operator=(const WordWait&) = delete;

    // Waits while word still holds old, up to timeoutMs; returns at once when
    // it no longer does. Returns whether it changed. May wake early.
    bool waitWhile(const std::atomic<std::uint32_t>& word, std::uint32_t old,
                   std::uint32_t timeoutMs);

    // After a change of word (made sequentially consistent): wakes its
    // waiters, when there are any.
    void wake(const std::atomic<std::uint32_t>& word);

  private:
    std::atomic<std::uint32_t> waiters_{0};
};

}  // namespace veltra::thread
