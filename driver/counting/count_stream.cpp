/*
 * Runs the counting reader loop: it waits on the queued transfers in turn, with i rotating via
 * next, and counts each completion's bytes before queueing that slot again.
 */
#include "counting/count_stream.h"

#include "counting/edge_counter.h"
#include "link/transfer_queue.h"
#include "stream/queue_pattern.h"
#include "stream/stream_readers.h"
#include "stream/worker_flags.h"

namespace veltra {

namespace {
constexpr std::uint32_t kBlock = QueuedTransfers::kBlockBytes;
// Once stopping, what is still queued is given this long before it is
// cancelled.
constexpr std::uint32_t kStoppingWaitMs = 1;
}  // namespace

int CountStreamProc(usb::Endpoint* ep) {
    if (ep) {
        ep->setTransferSize(kBlock);
        gCounting.prime.store(1, std::memory_order_relaxed);
        QueuedTransfers q(DigitalTransferQueue, *ep);
        q.beginAll(kBlock);
        int i = 0;
        bool gone = false;
        while (gWorkerFlags.isRunning()) {
            // A timeout cancels every pending transfer, but finish still collects this one, so the
            // bytes it brought are counted.
            if (!q.wait(i, kCountWaitMs)) q.abortAll();
            const QueuedTransfers::Completion c = q.finish(i);
            countEdges(q.buffer(i), c.length);
            gone = !c.ok && q.deviceGone();
            if (gone || !gWorkerFlags.isRunning()) break;
            q.begin(i, kBlock);
            i = QueuedTransfers::next(i);
        }
        // Starts collecting from slot i, the one that would have been waited on next.
        q.drain(i, kStoppingWaitMs);
        if (gone) waitUntilStopped(kGoneWaitSliceMs);
    }
    // Set on every path out, a null endpoint included.
    gWorkerFlags.allStopped.store(1);
    return 0;
}

}  // namespace veltra
