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

using FillStep = bool (*)(std::uint8_t*);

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
        const std::uint32_t left = observe(gCapture.poststore);
        const std::uint32_t now = left - std::min(left, units);
        publish(gCapture.poststore, now);
        return now == 0;
    }

  private:
    std::uint32_t unitBytes_;
    std::uint32_t carry_ = 0;
};

void markStarted() {
    publish(gCapture.triggered, std::uint8_t{1});
}

bool started() {
    return observe(gCapture.triggered) != 0;
}

// The 32 entries of the queue, with what each still holds for the pod.
//
// Invariant: taken in ring order from the entry the writer waits for, the
// entries hold the data in the order the pod must play it. Transfers on one
// endpoint complete in the order they were queued, so after an abort the
// entries whose data the pod took whole form a run starting at that entry,
// followed by at most one that it took in part and then the untouched ones.
class Writer {
  public:
    Writer(usb::Endpoint& ep, FillStep fill, std::uint32_t unitBytes)
        : q_(DigitalTransferQueue, ep),
          fill_(fill),
          counter_(unitBytes),
          loop_(gGenerator.loop != 0) {}

    void run(std::uint32_t stoppingWaitMs) {
        for (int k = 0; k < QueuedTransfers::kEntries; ++k) refillAndQueue(k);
        int i = 0;
        while (gWorkerFlags.isRunning()) {
            if (!q_.wait(i, kWriterWaitMs)) {
                // Before the pod has taken anything it may simply not have
                // started: keep waiting, unless a stop came.
                if (!started() && gWorkerFlags.isRunning()) continue;
                if (!gWorkerFlags.isRunning()) break;
                i = resend(i);
                continue;
            }
            const bool ok = collect(i);
            if (!ok) {
                // Not cancelled by us: the pod refused the data or is gone.
                gWorkerFlags.running.store(0);
                break;
            }
            if (patternDone_) break;
            if (pending_[i] > 0) {
                // Taken in part: the rest must go before everything queued
                // behind it.
                i = resend(i);
                continue;
            }
            refillAndQueue(i);
            i = QueuedTransfers::next(i);
        }
        q_.drain(i, stoppingWaitMs);
    }

  private:
    static constexpr std::uint32_t kBlock = QueuedTransfers::kBlockBytes;

    // Queues entry k, refilled first unless it still holds data the pod has
    // not taken. Once a stop came the fill writes nothing, and the entry
    // stays unqueued: it would send the pod what the buffer held before.
    void refillAndQueue(int k) {
        if (pending_[k] == 0) {
            if (!fill_(q_.buffer(k))) return;
            pending_[k] = kBlock;
        }
        q_.begin(k, pending_[k]);
    }

    // Finishes entry k when it is queued and counts what the pod took; what
    // it did not take moves to the front of the buffer. The transfer's
    // outcome.
    bool collect(int k) {
        if (!q_.queued(k)) return true;
        const QueuedTransfers::Completion c = q_.finish(k);
        const std::uint32_t taken = std::min(c.length, pending_[k]);
        if (taken > 0) {
            markStarted();
            std::uint8_t* buf = q_.buffer(k);
            std::memmove(buf, buf + taken, pending_[k] - taken);
            pending_[k] -= taken;
        }
        if (counter_.take(taken) && !loop_) {
            patternDone_ = true;
            gWorkerFlags.running.store(0);
        }
        return c.ok;
    }

    // Cancels everything queued and queues it again in order: first what the
    // pod has not taken, from the oldest on, then refilled entries. Returns
    // the entry to wait for next.
    int resend(int from) {
        q_.abortAll();
        for (int n = 0; n < QueuedTransfers::kEntries; ++n)
            collect((from + n) % QueuedTransfers::kEntries);
        if (patternDone_) return from;
        int oldest = from;
        for (int n = 0; n < QueuedTransfers::kEntries; ++n) {
            const int k = (from + n) % QueuedTransfers::kEntries;
            if (pending_[k] > 0) {
                oldest = k;
                break;
            }
        }
        for (int n = 0; n < QueuedTransfers::kEntries; ++n)
            refillAndQueue((oldest + n) % QueuedTransfers::kEntries);
        return oldest;
    }

    QueuedTransfers q_;
    FillStep fill_;
    TakenCounter counter_;
    const bool loop_;
    bool patternDone_ = false;
    // Bytes at the front of each entry's buffer that the pod has not taken;
    // 0 once it took them all (the entry is refilled before it goes again).
    std::uint32_t pending_[QueuedTransfers::kEntries] = {};
};

int writerThread(usb::Endpoint* ep, FillStep fill, std::uint32_t unitBytes,
                 std::uint32_t stoppingWaitMs) {
    if (ep) {
        ep->setTransferSize(QueuedTransfers::kBlockBytes);
        Writer(*ep, fill, unitBytes).run(stoppingWaitMs);
    }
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
