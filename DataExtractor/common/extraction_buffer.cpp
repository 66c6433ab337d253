// The ExtractionBuffer: the text ring between the worker thread (the only
// producer) and the caller (the only consumer), without a lock. Each side
// copies its bytes before it publishes its own index (release), and reads the
// other side's index with acquire, so the bytes between the indices are
// always complete.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "extractor.h"
#include "extractor_exports.h"
#include "skeleton.h"

namespace veltra::extractor {
namespace {

constexpr std::uint32_t kSize = kExtractionBufferBytes;

alignas(64) std::uint8_t gRing[kSize];
alignas(64) std::atomic<std::uint32_t> gWrite{0};  // advanced by the producer only
alignas(64) std::atomic<std::uint32_t> gRead{0};   // advanced by the consumer only
std::atomic<std::uint8_t> gOverflow{0};            // set by the producer, cleared by the consumer

std::uint32_t countOf(std::uint32_t write, std::uint32_t read) {
    return write >= read ? write - read : kSize - read + write;
}

std::uint32_t roomOf(std::uint32_t count) {
    return count < kSize - 1 ? kSize - 1 - count : 0;
}

}  // namespace

int PutExtractionData(const void* bytes, std::uint32_t length) {
    const std::uint32_t write = gWrite.load(std::memory_order_relaxed);
    const std::uint32_t read = gRead.load(std::memory_order_acquire);
    if (roomOf(countOf(write, read)) < length) {
        gOverflow.store(1, std::memory_order_relaxed);
        return 0;
    }
    const auto* src = static_cast<const std::uint8_t*>(bytes);
    const std::uint32_t first = std::min(length, kSize - write);
    std::memcpy(gRing + write, src, first);
    std::memcpy(gRing, src + first, length - first);
    const std::uint32_t next = write + length;
    gWrite.store(next >= kSize ? next - kSize : next, std::memory_order_release);
    return 1;
}

bool TakeRingOverflow() {
    return gOverflow.exchange(0, std::memory_order_relaxed) != 0;
}

std::uint32_t RingWriteIndex() {
    return gWrite.load(std::memory_order_relaxed);
}

std::uint32_t RingRoomAfter(std::uint32_t pending) {
    const std::uint32_t count =
        countOf(gWrite.load(std::memory_order_relaxed), gRead.load(std::memory_order_acquire));
    const std::uint32_t room = roomOf(count);
    return pending < room ? room - pending : 0;
}

}  // namespace veltra::extractor

using namespace veltra::extractor;

extern "C" uint8_t GetNextData(uint8_t* buffer, uint32_t length) {
    const std::uint32_t read = gRead.load(std::memory_order_relaxed);
    const std::uint32_t count = countOf(gWrite.load(std::memory_order_acquire), read);
    if (count == 0) return 0;
    if (buffer == nullptr) return 0;
    // Never more than is waiting: reading past the write index would hand out
    // stale bytes and leave the ring looking nearly full.
    const std::uint32_t n = std::min(length, count);
    const std::uint32_t first = std::min(n, kSize - read);
    std::memcpy(buffer, gRing + read, first);
    std::memcpy(buffer + first, gRing, n - first);
    const std::uint32_t next = read + n;
    gRead.store(next >= kSize ? next - kSize : next, std::memory_order_release);
    return 1;
}

extern "C" uint32_t ExtractionBufferCount(void) {
    const std::uint32_t read = gRead.load(std::memory_order_relaxed);
    return countOf(gWrite.load(std::memory_order_acquire), read);
}

extern "C" uint32_t ExtractionBufferLeft(void) {
    return roomOf(ExtractionBufferCount());
}
