#include "stream/stream_readers.h"

#include "link/pod_identity.h"
#include "link/pod_link.h"
#include "link/transfer_queue.h"
#include "stream/queue_pattern.h"
#include "stream/stream_handlers.h"
#include "stream/stream_ring.h"
#include "stream/worker_flags.h"

namespace veltra {

namespace {

constexpr std::uint32_t kBlock = QueuedTransfers::kBlockBytes;
// Once stopping, a transfer still queued is given this long before it is
// cancelled.
constexpr std::uint32_t kStoppingWaitMs = 1;

usb::Endpoint* podEndpoint(std::uint8_t address) {
    usb::Device* dev = USBDeviceDigital;
    return dev ? dev->endpoint(address) : nullptr;
}

// Waits for entry i's transfer: true when it completed. A stall is a whole
// wait, begun after the pod took GO, at whose end nothing waits for delivery.
// The reader is started before GO is sent, which a busy machine may delay;
// and completions that the USB layer holds but has not yet signalled (its
// delivery thread is behind) are samples that arrived, which an abort would
// throw away.
bool waitUnlessStalled(QueuedTransfers& q, int i) {
    for (;;) {
        const bool podSending = gWorkerFlags.podSending.load() != 0;
        if (q.wait(i, kDigitalWaitMs)) return true;
        if (!gWorkerFlags.isRunning()) break;
        if (podSending && !q.completionsWaiting()) break;
    }
    // The delivery thread may have signalled entry i between the wait's
    // time-out and the question, and taken it out of what is waiting.
    return q.wait(i, 0);
}

// Samples were lost while the stream or the capture runs: tell the consumer.
void reportGap() {
    if (gWorkerFlags.isRunning()) noteLostBlock();
}

bool sendCommand(std::uint8_t b0, std::uint8_t b1) {
    usb::Endpoint* ep = podEndpoint(kCommandEndpoint);
    if (!ep) return false;
    std::uint8_t cmd[2] = {b0, b1};
    std::uint32_t len = sizeof cmd;
    return ep->transfer(cmd, len);
}

}  // namespace

usb::Endpoint* sampleEndpoint() {
    return podEndpoint(kSampleEndpoint);
}

bool sendGoCommand(std::uint8_t divider) {
    if (!sendCommand(0x01, divider)) return false;
    gWorkerFlags.podSending.store(1);
    return true;
}
bool sendStopCommand() {
    return sendCommand(0x00, 0x01);
}

int StreamProcDigital(usb::Endpoint* ep) {
    gWorkerFlags.digitalDone.store(0);
    if (ep) {
        ep->abort();
        ep->resetPipe();
        ep->setTransferSize(kBlock);
        QueuedTransfers q(DigitalTransferQueue, *ep);
        q.beginAll(kBlock);
        int i = 0;
        bool gone = false;
        while (gWorkerFlags.isRunning()) {
            // A stall: cancel everything pending; each cancelled transfer is
            // collected at its turn and reported as a gap, never handed on.
            if (!waitUnlessStalled(q, i)) q.abortAll();
            const QueuedTransfers::Completion c = q.finish(i);
            if (c.whole()) {
                DigitalHandleData(q.buffer(i), kBlock);
            } else {
                reportGap();
                gone = !c.ok && q.deviceGone();
            }
            if (gone || !gWorkerFlags.isRunning()) break;
            q.begin(i, kBlock);
            i = QueuedTransfers::next(i);
        }
        q.drain(i, kStoppingWaitMs);
        if (gone) waitUntilStopped(kGoneWaitSliceMs);
    }
    gWorkerFlags.digitalDone.store(1);
    if (gWorkerFlags.analogDone.load() != 0) gWorkerFlags.allStopped.store(1);
    return 0;
}

int ExtStreamProc(usb::Endpoint* ep) {
    if (ep) {
        ep->setTransferSize(kBlock);
        QueuedTransfers q(DigitalTransferQueue, *ep);
        q.beginAll(kBlock);
        int i = 0;
        bool gone = false;
        while (gWorkerFlags.isRunning()) {
            bool completed = q.wait(i, kExternalWaitSliceMs);
            while (!completed && gWorkerFlags.isRunning())
                completed = q.wait(i, kExternalWaitSliceMs);
            if (!completed) break;  // stopping: the drain cancels and collects it
            const QueuedTransfers::Completion c = q.finish(i);
            // Short transfers are the rule with an external clock: every
            // whole word that arrived is a sample.
            if (c.length > 0) ExtHandleData(q.buffer(i), c.length);
            if (!c.ok) {
                reportGap();
                gone = q.deviceGone();
            }
            if (gone || !gWorkerFlags.isRunning()) break;
            q.begin(i, kBlock);
            i = QueuedTransfers::next(i);
        }
        q.drain(i, kStoppingWaitMs);
        if (gone) {
            waitUntilStopped(kGoneWaitSliceMs);
        } else {
            ep->resetPipe();
        }
    }
    gWorkerFlags.allStopped.store(1);
    return 0;
}

}  // namespace veltra
