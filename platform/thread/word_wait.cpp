#include "thread/word_wait.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <ctime>

namespace veltra::thread {
namespace {

// The futex works on the word's own 32 bits, which std::atomic<uint32_t>
// holds as a plain uint32_t on this platform.
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

void* address(const std::atomic<std::uint32_t>& word) {
    return const_cast<std::atomic<std::uint32_t>*>(&word);
}

}  // namespace

bool WordWait::waitWhile(const std::atomic<std::uint32_t>& word, std::uint32_t old,
                         std::uint32_t timeoutMs) {
    if (word.load(std::memory_order_acquire) != old) return true;
    waiters_.fetch_add(1, std::memory_order_seq_cst);
    if (word.load(std::memory_order_seq_cst) == old) {
        timespec timeout{static_cast<time_t>(timeoutMs / 1000),
                         static_cast<long>(timeoutMs % 1000) * 1'000'000L};
        // Sleeps only while the word still holds old: a change between the
        // look above and the sleep makes it return at once.
        ::syscall(SYS_futex, address(word), FUTEX_WAIT_PRIVATE, old, &timeout, nullptr, 0);
    }
    waiters_.fetch_sub(1, std::memory_order_relaxed);
    return word.load(std::memory_order_acquire) != old;
}

void WordWait::wake(const std::atomic<std::uint32_t>& word) {
    if (waiters_.load(std::memory_order_seq_cst) == 0) return;
    ::syscall(SYS_futex, address(word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace veltra::thread
