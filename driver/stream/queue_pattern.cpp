/*
 * Keeps the queue's entries in step with the endpoint. begin() marks an entry and stores the
 * context that beginTransfer returns. finish() collects that context and clears the mark and the
 * event. drain() aborts the endpoint, then collects every marked entry in ring order. The
 * TransferQueue is shared between activities, so the constructor and each collection leave its
 * events clear.
 */
#include "stream/queue_pattern.h"

namespace veltra {

QueuedTransfers::QueuedTransfers(TransferQueue& queue, usb::Endpoint& endpoint)
    : queue_(queue), endpoint_(endpoint) {
    for (int i = 0; i < kEntries; ++i) {
        queue_.contexts[i] = nullptr;
        queue_.overlapped[i].event.reset();
    }
}

QueuedTransfers::~QueuedTransfers() {
    // With last set to kEntries - 1, the visit starts at entry 0 and reaches every entry. A wait
    // of 0 leaves it to finish() to cancel any transfer still pending.
    if (queuedCount() > 0) drain(kEntries - 1, 0);
}

int QueuedTransfers::queuedCount() const {
    int n = 0;
    for (bool q : queued_) n += q ? 1 : 0;
    return n;
}

void QueuedTransfers::begin(int i, std::uint32_t length) {
    queued_[i] = true;
    queue_.contexts[i] = endpoint_.beginTransfer(queue_.buffers[i], length, queue_.overlapped[i]);
}

void QueuedTransfers::beginAll(std::uint32_t length) {
    for (int i = 0; i < kEntries; ++i) begin(i, length);
}

bool QueuedTransfers::wait(int i, std::uint32_t timeoutMs) {
    return endpoint_.waitForTransfer(queue_.overlapped[i], timeoutMs);
}

QueuedTransfers::Completion QueuedTransfers::finish(int i) {
    Completion c;
    if (!queued_[i]) return c;
    // finishTransfer receives a full block as the buffer's size and overwrites it with the bytes
    // actually moved.
    std::uint32_t length = kBlockBytes;
    c.ok = endpoint_.finishTransfer(queue_.buffers[i], length, queue_.overlapped[i],
                                    queue_.contexts[i]);
    c.length = length;
    queue_.contexts[i] = nullptr;
    queued_[i] = false;
    // finishTransfer leaves the event clear; a signal taken by no wait (the
    // transfer was collected without one) must not greet the next user.
    queue_.overlapped[i].event.reset();
    return c;
}

void QueuedTransfers::drain(int last, std::uint32_t waitMs) {
    endpoint_.abort();
    for (int k = 1; k <= kEntries; ++k) {
        // For example, with last 5 and 32 entries, the visit runs 6…31, then 0…5: the order in
        // which the entries were begun.
        const int i = (last + k) % kEntries;
        if (queued_[i]) {
            wait(i, waitMs);
            finish(i);
        }
        // Entries that were not queued are cleared too, so every event ends clear.
        queue_.overlapped[i].event.reset();
    }
}

}  // namespace veltra
