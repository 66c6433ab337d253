#include "generator/writer_threads.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "capture/capture_state.h"
#include "generator/generator_state.h"
#include "generator/pattern_fill.h"
#include "stream/queue_pattern.h"
#include "stream/worker_flags.h"

namespace veltra::generator {

namespace {

using FillStep = void (*)(std::uint8_t*);

// Once stopping, each transfer still queued gets this long before it is
// collected (the variable writer gives each more time, as it always did).
constexpr std::uint32_t kStoppingWaitMs = 1;
constexpr std::uint32_t kVariableStoppingWaitMs = 100;

// Turns bytes the pod took into units counted off poststore. A partly taken
// transfer may end inside a unit; its bytes are kept for the next count.
class TakenCounter {
public:
    explicit TakenCounter(std::uint32_t unitBytes) : unitBytes_(unitBytes) {}

    // Counts bytes taken; true when the whole pattern has now been taken.
    bool take(std::uint32_t bytes) {
        carry_ += bytes;
        const std::uint32_t units = carry_ / unitBytes_;
        carry_ %= unitBytes_;
        std::atomic_ref<std::uint32_t> poststore(gCapture.poststore);
        const std::uint32_t left = poststore.load(std::memory_order_relaxed);
        const std::uint32_t now = left - std::min(left, units);
        poststore.store(now, std::memory_order_relaxed);
        return now == 0;
    }

private:
    std::uint32_t unitBytes_;
    std::uint32_t carry_ = 0;
};

void markStarted() { std::atomic_ref<std::uint8_t>(gCapture.triggered).store(1, std::memory_order_relaxed); }

bool started() { return std::atomic_ref<std::uint8_t>(gCapture.triggered).load(std::memory_order_relaxed) != 0; }

void runWriter(usb::Endpoint* ep, FillStep fill, std::uint32_t unitBytes, std::uint32_t stoppingWaitMs) {
    constexpr std::uint32_t kBlock = QueuedTransfers::kBlockBytes;
    ep->setTransferSize(kBlock);
    QueuedTransfers q(DigitalTransferQueue, *ep);
    // Bytes of each entry's buffer, from its start, that the pod has not yet
    // taken; and whether the writer's own abort cancelled its transfer.
    std::uint32_t pending[QueuedTransfers::kEntries];
    bool cancelled[QueuedTransfers::kEntries] = {};
    for (int k = 0; k < QueuedTransfers::kEntries; ++k) {
        fill(q.buffer(k));
        pending[k] = kBlock;
        q.begin(k, kBlock);
    }
    TakenCounter counter(unitBytes);
    const bool loop = gGenerator.loop != 0;
    int i = 0;
    while (gWorkerFlags.isRunning()) {
        if (!q.wait(i, kWriterWaitMs)) {
            // Before the pod has taken anything it may simply not have
            // started: keep waiting, unless a stop came.
            if (!started() && gWorkerFlags.isRunning()) continue;
            q.abortAll();
            for (int k = 0; k < QueuedTransfers::kEntries; ++k) cancelled[k] = q.queued(k);
            if (!gWorkerFlags.isRunning()) break;
        }
        const QueuedTransfers::Completion c = q.finish(i);
        const std::uint32_t taken = std::min(c.length, pending[i]);
        if (taken > 0) markStarted();
        const bool patternTaken = counter.take(taken);
        if (!c.ok && !cancelled[i]) {
            // Not ours: the pod refused the data or is gone.
            gWorkerFlags.running.store(0);
            break;
        }
        if (patternTaken && !loop) {
            gWorkerFlags.running.store(0);
            break;
        }
        if (taken < pending[i] && !cancelled[i]) {
            // Taken in part and ended without our abort: the rest must go
            // before what is queued behind it, so that goes back too.
            q.abortAll();
            for (int k = 0; k < QueuedTransfers::kEntries; ++k) cancelled[k] = q.queued(k);
        }
        if (taken == pending[i]) {
            fill(q.buffer(i));
            pending[i] = kBlock;
        } else {
            // What the pod did not take goes again, ahead of everything
            // queued after it.
            std::uint8_t* buf = q.buffer(i);
            std::memmove(buf, buf + taken, pending[i] - taken);
            pending[i] -= taken;
        }
        cancelled[i] = false;
        q.begin(i, pending[i]);
        i = QueuedTransfers::next(i);
    }
    q.drain(i, stoppingWaitMs);
}

int writerThread(usb::Endpoint* ep, FillStep fill, std::uint32_t unitBytes, std::uint32_t stoppingWaitMs) {
    if (ep) runWriter(ep, fill, unitBytes, stoppingWaitMs);
    gWorkerFlags.allStopped.store(1);
    return 0;
}

}  // namespace

int OutStreamProc(usb::Endpoint* ep) {
    return writerThread(ep, FillNext, bytesPerUnit(plainForm(gGenerator.width)), kStoppingWaitMs);
}

int OutStreamProcSG(usb::Endpoint* ep) {
    return writerThread(ep, FillNextSG, bytesPerUnit(sgForm(gGenerator.width)), kStoppingWaitMs);
}

int OutStreamProcVariable(usb::Endpoint* ep) {
    return writerThread(ep, FillNextVariable, bytesPerUnit(PodForm::Raw), kVariableStoppingWaitMs);
}

}  // namespace veltra::generator
