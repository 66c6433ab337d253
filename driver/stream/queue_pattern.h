// The queue pattern: how a reader or writer thread keeps the 32 transfers of
// a TransferQueue in flight on one pod endpoint.
//
//   QueuedTransfers q(queue, *endpoint);   // clears the marks and the events
//   q.beginAll(65536);                     // 32 transfers queued
//   for (int i = 0; running; i = QueuedTransfers::next(i)) {
//       if (!q.wait(i, timeoutMs)) q.abortAll();  // a stall: cancel them all
//       Completion c = q.finish(i);               // always collected first
//       ... hand on c (or report the gap) ...
//       q.begin(i, 65536);                        // then queued again
//   }
//   q.drain(i, 1);                         // the rest cancelled and collected
//
// Rules the class keeps:
//   - A transfer is always finished (collected, its context released) before
//     its buffer is queued again or the queue is given up; the backend never
//     writes into a buffer that a caller reads.
//   - The queued mark of an entry is set from begin() to finish(); drain()
//     (and the destructor) collects every entry still marked, so nothing
//     pending outlives the thread that queued it.
//   - The events live in the static TransferQueue; each user starts them
//     clear and leaves them clear, so no signal leaks from one activity to
//     the next.
//
// One thread uses a QueuedTransfers at a time; abortAll() may also be called
// from elsewhere, as the endpoint allows.
#pragma once

#include <cstdint>

#include "link/transfer_queue.h"
#include "usb/usb.h"

namespace veltra {

class QueuedTransfers {
  public:
    static constexpr int kEntries = TransferQueue::kEntries;
    static constexpr std::uint32_t kBlockBytes = TransferQueue::kBufferBytes;

    // What a finished transfer brought.
    struct Completion {
        bool ok = false;           // completed without error (not failed, not cancelled)
        std::uint32_t length = 0;  // bytes moved

        // A full block of fresh samples: nothing else may be handed on whole.
        bool whole() const { return ok && length == kBlockBytes; }
    };

    QueuedTransfers(TransferQueue& queue, usb::Endpoint& endpoint);
    ~QueuedTransfers();  // drains what is still queued
    QueuedTransfers(const QueuedTransfers&) = delete;
    QueuedTransfers& operator=(const QueuedTransfers&) = delete;

    static constexpr int next(int i) { return i + 1 >= kEntries ? 0 : i + 1; }

    std::uint8_t* buffer(int i) { return queue_.buffers[i]; }
    bool queued(int i) const { return queued_[i]; }
    int queuedCount() const;

    // Queues a transfer of length bytes into (or out of) entry i's buffer.
    void begin(int i, std::uint32_t length);
    void beginAll(std::uint32_t length);

    // Waits up to timeoutMs (thread::kInfinite: without limit) for entry i's
    // transfer. True when it has completed.
    bool wait(int i, std::uint32_t timeoutMs);

    // Collects entry i's transfer, cancelling it first when it is still
    // pending, and clears its mark.
    Completion finish(int i);

    // Cancels every transfer pending on the endpoint; each completes at once.
    void abortAll() { endpoint_.abort(); }

    // Completions have arrived that the USB layer has not yet delivered: a
    // silent wait is then no stall (usb::Endpoint::completionsWaiting).
    bool completionsWaiting() const { return endpoint_.completionsWaiting(); }

    // The pod has gone from the bus: every transfer queued from now on fails
    // at once. A thread that finds this after a failed transfer stops
    // queueing (else it spins a core) and waits for its stop.
    bool deviceGone() const { return endpoint_.deviceGone(); }

    // The end of the pattern: abort the endpoint, then visit all entries once,
    // from the one after `last` round to `last`, and collect each that is
    // still queued (waiting up to waitMs for it first). Nothing is handed on.
    void drain(int last, std::uint32_t waitMs);

  private:
    TransferQueue& queue_;
    usb::Endpoint& endpoint_;
    bool queued_[kEntries] = {};
};

}  // namespace veltra
