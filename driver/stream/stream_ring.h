// The StreamBufferRing: blocks of raw pod samples on their way from the
// driver's reader thread (the one producer) to a plug-in's worker thread (the
// one consumer). Neither side waits for the other and there is no lock.
//
//     slot:   0    1    2    3   ...  397  398  399
//           [    ][ B1 ][ B2 ][ B3 ] ... [    ][    ][    ]
//                  ^read             ^write
//
// Invariants:
//   - read and write are slot indices, 0..399; after 399 comes 0.
//   - The filled slots are read, read+1, ..., write-1 (modulo 400), oldest
//     first. read == write means empty.
//   - One slot always stays free, so at most 399 blocks are held and a full
//     ring never looks empty: count = (write - read) mod 400, room = 399 - count.
//   - Only the producer stores write, only the consumer stores read.
//   - The producer fills slot[write] and then publishes it by storing write
//     with release order; the consumer loads write with acquire order before
//     it copies a slot out. Symmetrically the consumer stores read with release
//     after its copy, and the producer loads read with acquire before it reuses
//     a slot. A slot is therefore never read and written at the same time.
//   - The overflow flag is 0x80 after the producer dropped a block for want of
//     room; the consumer reads and clears it in one exchange, so a drop is
//     reported exactly once however many blocks were lost.
//   - clear() (a streaming start) is called only while no producer runs.
//   - A consumer with nothing to take may sleep in waitForBlock(); publish()
//     wakes it (a system call only while one sleeps). The producer itself
//     never waits.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "thread/word_wait.h"

namespace veltra {

inline constexpr std::uint32_t kStreamBufferBytes = 65536;  // one StreamBuffer
inline constexpr std::uint32_t kStreamBufferWords = kStreamBufferBytes / 4;
inline constexpr std::uint32_t kStreamRingSlots = 400;
inline constexpr std::uint32_t kStreamRingCapacity = kStreamRingSlots - 1;
inline constexpr std::uint8_t kStreamOverflowMark = 0x80;

class StreamBufferRing {
  public:
    constexpr StreamBufferRing() = default;
    StreamBufferRing(const StreamBufferRing&) = delete;
    StreamBufferRing& operator=(const StreamBufferRing&) = delete;

    // Either side.
    std::uint32_t count() const;  // filled slots, 0..399
    std::uint32_t room() const;   // free slots that may be filled, 0..399

    // Consumer. take() copies the oldest block (always the whole slot) to dst
    // and frees its slot; false, with dst untouched, when the ring is empty.
    bool take(std::uint8_t* dst);
    // Sleeps until a block is waiting, at most timeoutMs; true when one is.
    bool waitForBlock(std::uint32_t timeoutMs);
    // True once after any number of dropped blocks.
    bool takeOverflow();

    // Producer. reserve() gives the slot to fill next, or null when the ring
    // is full; publish() hands the slot filled last to the consumer.
    std::uint8_t* reserve();
    void publish();
    void markOverflow();

    // Control thread, while no producer runs: empty the ring, clear the
    // overflow flag.
    void clear();

    // The stream flag: 1 while the data handlers feed this ring (a streaming
    // start sets it), 0 while they feed a triggered capture.
    void setStreaming(bool on) { streamFlag_.store(on ? 1 : 0, std::memory_order_relaxed); }
    bool streaming() const { return streamFlag_.load(std::memory_order_relaxed) != 0; }

    // For tests and diagnostics.
    std::uint32_t readIndex() const { return read_.load(std::memory_order_acquire); }
    std::uint32_t writeIndex() const { return write_.load(std::memory_order_acquire); }
    std::uint8_t overflowFlag() const { return overflow_.load(std::memory_order_acquire); }

  private:
    static constexpr std::uint32_t next(std::uint32_t i) {
        return i + 1 >= kStreamRingSlots ? 0 : i + 1;
    }
    static constexpr std::uint32_t filled(std::uint32_t read, std::uint32_t write) {
        return write >= read ? write - read : kStreamRingSlots - read + write;
    }

    struct alignas(64) Slot {
        std::uint8_t bytes[kStreamBufferBytes];
    };

    alignas(64) std::atomic<std::uint32_t> read_{0};
    alignas(64) std::atomic<std::uint32_t> write_{0};
    alignas(64) std::atomic<std::uint8_t> overflow_{0};
    std::atomic<std::uint8_t> streamFlag_{0};
    thread::WordWait blockArrived_;
    Slot slots_[kStreamRingSlots]{};
};

// The driver's one ring, fed by the streaming reader threads and drained by
// GetNextStreamBuffer.
extern StreamBufferRing gStreamRing;

}  // namespace veltra
