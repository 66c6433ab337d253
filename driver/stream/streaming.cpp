// The streaming exports: StartStreamingCapture(16), GetNextStreamBuffer, the
// ring's count, room and overflow report, and StopStream.
#include "stream/streaming.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "capture/capture_state.h"
#include "firmware/firmware_download.h"
#include "firmware/firmware_images.h"
#include "link/pod_link.h"
#include "stream/activity.h"
#include "stream/stream_readers.h"
#include "stream/stream_ring.h"
#include "stream/stream_tables.h"
#include "stream/worker_flags.h"
#include "stream/worker_threads.h"
#include "thread/thread.h"
#include "veltra.h"

namespace veltra {

std::atomic<std::uint32_t> gStopNeedsStop{0};

namespace {

// The 16-channel start's trigger pairs: (mask, value) as 32-bit words.
struct TriggerPairs {
    const std::uint32_t* words = nullptr;
    std::int32_t count = 0;
};

std::int32_t clampStepCount(std::int32_t ntrig) {
    return std::min<std::int32_t>(ntrig, kMaxTriggerSteps);
}

void stopAtExit() {
    StopStream();
}

// The stream's stop as the running activity: what StopStream does.
void stopStreamActivity() {
    StopStream();
}

int startStreaming(std::uint32_t rate, std::uint32_t mode, std::int32_t ntrig, bool sixteen,
                   TriggerPairs pairs, std::uint32_t* buf, std::uint32_t len, std::uint32_t post) {
    // A process (or this library) ending while a stream runs stops it first:
    // registered after every static object of the driver exists, the stop
    // runs before any of them is torn down, and no reader outlives them.
    static const bool stopsAtExit = (std::atexit(stopAtExit), true);
    (void)stopsAtExit;
    ActivityGuard guard;
    // The previous activity and its threads must be gone before the ring and
    // the transfer queue are touched again. They end within the stop's bound
    // unless the platform holds them; then nothing may start.
    if (!endRunningActivity()) return 0;

    gStreamRing.setStreaming(true);
    gStreamRing.clear();

    const ClockModeEntry* entry = findClockMode(mode);
    bool loaded = false;
    if (entry) {
        const std::optional<firmware::ImageId> image =
            entry->captureImage
                ? (sixteen ? firmware::ImageId::Capture16 : firmware::ImageId::Capture8)
                : firmware::clockModeImage(mode);
        loaded =
            image && USBDeviceDigital && firmware::downloadImage(USBDeviceDigital, *image) == 1;
        gStopNeedsStop.store(entry->stopNeedsStop ? 1 : 0);
    }

    CaptureState& cs = gCapture;
    cs.captureLength = 0;
    cs.triggerStepIndex = 0;
    cs.triggerStepCount = clampStepCount(ntrig);
    if (sixteen && pairs.words) {
        const std::int32_t n = std::clamp<std::int32_t>(pairs.count, 0, kMaxTriggerSteps);
        for (std::int32_t k = 0; k < n; ++k) {
            cs.triggerMask[k] = pairs.words[2 * k];
            cs.triggerValue[k] = pairs.words[2 * k + 1];
        }
    }

    // A clock mode without an image of its own (3, or outside 1..9) starts
    // nothing: the running firmware is not known to stream.
    if (!entry || !loaded) return 0;
    if (!firmware::helloWait()) {
        // The wait's status reads set the running flag; no reader runs.
        gWorkerFlags.running.store(0);
        return 0;
    }

    cs.triggered = 0;
    cs.triggerIndex = 0;
    cs.bufferStart = 0;
    cs.writeIndex = 0;
    cs.poststore = post & 0xFFFF0000u;
    cs.poststoreBase = cs.poststore;
    cs.bigBufferLength = len;
    if (sixteen) {
        setSampleBuffer(buf, len);
        cs.dptr = 0;
    }

    // The flags are set here, before the thread exists, so that a stop which
    // comes before the thread has run is not lost.
    beginWorkerActivity();
    usb::Endpoint* samples = sampleEndpoint();
    if (entry->reader == StreamReader::Digital) {
        gWorkerFlags.digitalDone.store(0);
        launchWorker([samples] { StreamProcDigital(samples); });
    } else {
        launchWorker([samples] { ExtStreamProc(samples); });
    }

    setRunningActivity(stopStreamActivity);
    if (!sendGoCommand(rateDivider(rate))) {
        // The pod did not take GO, so it is not streaming: nothing may be
        // left running that a caller believes stopped.
        StopStream();
        return 0;
    }
    return 1;
}

}  // namespace

}  // namespace veltra

using namespace veltra;

VELTRA_API int32_t StartStreamingCapture(uint32_t rate, uint32_t mode, const uint8_t* trig,
                                         int32_t ntrig, uint8_t* buf, uint32_t len, uint32_t post) {
    return startStreaming(rate, mode, ntrig, false, {}, nullptr, len, post);
}

VELTRA_API int32_t StartStreamingCapture16(uint32_t rate, uint32_t mode, const uint32_t* trig,
                                           int32_t ntrig, uint32_t* buf, uint32_t len,
                                           uint32_t post) {
    return startStreaming(rate, mode, ntrig, true, {trig, ntrig}, buf, len, post);
}

VELTRA_API uint8_t GetNextStreamBuffer(uint8_t* dst) {
    return gStreamRing.take(dst) ? 1 : 0;
}

VELTRA_API uint8_t WaitForStreamBuffer(uint32_t timeoutMs) {
    return gStreamRing.waitForBlock(timeoutMs) ? 1 : 0;
}

VELTRA_API uint32_t StreamBufferCount(void) {
    return gStreamRing.count();
}

VELTRA_API uint32_t StreamBuffersLeft(void) {
    return gStreamRing.room();
}

VELTRA_API int8_t StreamBufferOverflow(void) {
    return gStreamRing.takeOverflow() ? 1 : 0;
}

VELTRA_API int32_t StopStream(void) {
    ActivityGuard guard;
    clearRunningActivity(stopStreamActivity);
    if (liveWorkers() == 0) {
        // No reader since the last stop (or since load): nothing streams.
        gWorkerFlags.running.store(0);
        return 1;
    }
    if (gStopNeedsStop.load() == 1) {
        gWorkerFlags.running.store(0);
        sendStopCommand();
        thread::sleepMs(kStopCommandSettleMs);
    }
    stopAndReapWorkers();
    return 1;
}
