/*
 * Implements the lock-free ring. The producer fills the slot that reserve() gives, and publish()
 * advances write and wakes a sleeper. The consumer copies out with take() and advances read. Each
 * index wraps through next().
 */
#include "stream/stream_ring.h"

#include "stream/copy_dwords.h"

namespace veltra {

// constinit puts the 400 slots (26,214,400 bytes) in zero-initialised static storage, with no
// constructor to run.
constinit StreamBufferRing gStreamRing;

std::uint32_t StreamBufferRing::count() const {
    const std::uint32_t read = read_.load(std::memory_order_acquire);
    const std::uint32_t write = write_.load(std::memory_order_acquire);
    // Example: read 398 and write 2 give 400 - 398 + 2 = 4 filled.
    return filled(read, write);
}

std::uint32_t StreamBufferRing::room() const {
    const std::uint32_t n = count();
    return n < kStreamRingCapacity ? kStreamRingCapacity - n : 0;
}

bool StreamBufferRing::take(std::uint8_t* dst) {
    // Relaxed suffices here, since only this consumer stores read.
    const std::uint32_t read = read_.load(std::memory_order_relaxed);
    const std::uint32_t write = write_.load(std::memory_order_acquire);
    if (read == write) return false;
    CopyDwords(slots_[read].bytes, dst, kStreamBufferWords);
    read_.store(next(read), std::memory_order_release);
    return true;
}

bool StreamBufferRing::waitForBlock(std::uint32_t timeoutMs) {
    const std::uint32_t read = read_.load(std::memory_order_relaxed);
    // Sleeps while write_ still equals the read index just seen, which is the empty case.
    return blockArrived_.waitWhile(write_, read, timeoutMs);
}

bool StreamBufferRing::takeOverflow() {
    return overflow_.exchange(0, std::memory_order_acq_rel) != 0;
}

std::uint8_t* StreamBufferRing::reserve() {
    const std::uint32_t write = write_.load(std::memory_order_relaxed);
    const std::uint32_t read = read_.load(std::memory_order_acquire);
    // The ring is full at 399 filled; until publish(), repeated calls return the same slot.
    if (filled(read, write) >= kStreamRingCapacity) return nullptr;
    return slots_[write].bytes;
}

void StreamBufferRing::publish() {
    const std::uint32_t write = write_.load(std::memory_order_relaxed);
    // Sequentially consistent, so that a consumer about to sleep either sees
    // the block or is seen by the wake.
    write_.store(next(write), std::memory_order_seq_cst);
    blockArrived_.wake(write_);
}

void StreamBufferRing::markOverflow() {
    overflow_.store(kStreamOverflowMark, std::memory_order_release);
}

void StreamBufferRing::clear() {
    overflow_.store(0, std::memory_order_relaxed);
    read_.store(0, std::memory_order_relaxed);
    write_.store(0, std::memory_order_release);
}

}  // namespace veltra
