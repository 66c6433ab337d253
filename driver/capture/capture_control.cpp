// The exported triggered-capture functions: StartCapture, CaptureStatus, the
// StopCapture family and GetActualCaptureLength.
#include "capture/capture_control.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>

#include "capture/calibration.h"
#include "capture/capture_handlers.h"
#include "capture/capture_state.h"
#include "capture/capture_status.h"
#include "capture/rotate_buffer.h"
#include "capture/trigger_engine.h"
#include "firmware/firmware_download.h"
#include "firmware/firmware_images.h"
#include "link/pod_identity.h"
#include "link/pod_link.h"
#include "stream/activity.h"
#include "stream/stream_handlers.h"
#include "stream/stream_readers.h"
#include "stream/stream_ring.h"
#include "stream/stream_tables.h"
#include "stream/streaming.h"
#include "stream/worker_flags.h"
#include "stream/worker_threads.h"
#include "veltra.h"

namespace veltra {

namespace {

// Written under the activity guard, read by CaptureStatus on any thread.
std::atomic<bool> gStarted{false};

constexpr std::uint32_t kDrainTimeoutMs = 5;
constexpr std::uint32_t kDrainBytes = 2048;
constexpr std::uint32_t kMaxLevel = 255;

// True when the trigger is an analog level: no steps, a type that is
// neither immediate nor the sample before the block.
bool readsLevel(std::uint32_t mode, std::int32_t ntrig) {
    const auto type = static_cast<std::uint8_t>(mode & 0x3F);
    return ntrig == 0 && type != kTriggerImmediate && type != kTriggerBeforeBlock;
}

// Samples of a block of the digital form asked for; the rotation's block
// when no digital samples are written.
std::uint32_t blockSamples(std::uint32_t chan) {
    return (chan & kDigitalLow) != 0 ? digitalSamplesPerBlock(chan) : kRotationBlock;
}

// Arguments that no capture can run with. The length must be whole blocks:
// the handlers test for the wrap only at the end of a block. A code outside
// the RateCode table is not refused: it runs at 24 MHz (rate_code.h).
bool refused(std::uint32_t chan, std::uint32_t mode, std::uint32_t level, const std::uint32_t* trig,
             std::int32_t ntrig, const std::uint32_t* buf, std::uint32_t len) {
    // Without chan bits 0-1 nothing runs on the pod: no GO, no reader (the
    // analog channels cannot be captured, capture_control.h).
    if ((chan & kDigitalBits) == 0) return true;
    if ((chan & kAnalogBits) != 0 && (chan & kDigitalLow) == 0) return true;  // nothing to capture
    // -1 keeps the engine off; no other negative count means anything.
    if (ntrig < kEngineOff) return true;
    if (ntrig > 0 && trig == nullptr) return true;
    // Only the level triggers read the level, as an 8-bit code.
    if (readsLevel(mode, ntrig) && level > kMaxLevel) return true;
    return buf == nullptr || len == 0 || len % blockSamples(chan) != 0;
}

firmware::ImageId digitalImage(std::uint32_t digital) {
    if (digital == kDigitalBits) return firmware::ImageId::Capture16;
    if (digital == kDigitalLow) return firmware::ImageId::Capture8;
    return firmware::ImageId::NoDigital;
}

// The sample endpoint's stale bytes from before the GO are thrown away.
void drainSamples() {
    usb::Endpoint* ep = sampleEndpoint();
    if (!ep) return;
    static std::uint8_t scratch[kDrainBytes];
    const std::uint32_t timeout = ep->timeout();
    ep->setTimeout(kDrainTimeoutMs);
    std::uint32_t len = kDrainBytes;
    ep->transfer(scratch, len);
    ep->setTimeout(timeout);
}

// Ends the reader threads (bounded) and makes sure that no handler still
// writes into the buffer: one that took the HandlerLock before the running
// flag fell finishes its block first, and every later one returns at once.
void haltReaders() {
    if (liveWorkers() > 0) {
        stopAndReapWorkers();
    } else {
        gWorkerFlags.running.store(0);
    }
    gHandlerLock.lock();
    gHandlerLock.unlock();
    setCaptureStatusEndpoint(nullptr);
    gStarted.store(false);
}

// The capture's stop as the running activity, when another start ends it:
// the threads end, the buffer stays as it was written.
void stopCaptureActivity() {
    haltReaders();
}

// A capture still running when the process ends: its reader ends before the
// driver's state goes. The buffer is left as it was written.
void stopCaptureAtExit() {
    ActivityGuard guard;
    if (!captureStarted()) return;
    clearRunningActivity(stopCaptureActivity);
    haltReaders();
}

// The stops' rotation of the buffer that the capture wrote.
void rotateCapturedBuffer() {
    RotateBuffer(gCapture, gEngine.buffer, gEngine.bufferWords);
}

// The stops' calibration of the buffer that the capture wrote.
void calibrateCapturedBuffer() {
    calibrateFromEeprom(gEngine.buffer, gEngine.bufferWords);
}

// StopCapture16's work once the threads have ended: the interleaved words
// are split (even words to the first half, odd words to the SecondBuffer,
// which is written only when there is one).
void splitInterleaved() {
    CaptureState& cs = gCapture;
    rotateCapturedBuffer();
    if (std::uint32_t* buf = gEngine.buffer) {
        const std::uint32_t half = gEngine.bufferWords / 2;
        std::uint32_t* second = cs.secondBuffer;
        for (std::uint32_t i = 0; i < half; ++i) {
            if (second) second[i] = buf[2 * i + 1];
            buf[i] = buf[2 * i];
        }
    }
    std::uint32_t t = cs.triggerIndex / 2;
    if (gEngine.triggerType != kTriggerImmediate) t = t < 5 ? 0 : t - 5;
    cs.triggerIndex = t;
    cs.captureLength /= 2;
}

void setUpEngine(std::uint32_t mode, std::uint32_t achan, std::uint32_t level, std::uint32_t* buf,
                 std::uint32_t len) {
    CaptureEngine& e = gEngine;
    e.buffer = buf;
    e.bufferWords = len;
    e.firstBlock = 1;
    e.wrapped = 0;
    e.analogChannel = achan;
    e.triggerType = static_cast<std::uint8_t>(mode & 0x3F);
    gCapture.analogTriggerLevel = level;
    if (e.triggerType == kTriggerRising) e.armState = 0xFF;
    if (e.triggerType == kTriggerFalling) e.armState = 0;
    e.digitalWrite = e.analogWrite = e.nextUnexamined = 0;
}

}  // namespace

bool captureStarted() {
    return gStarted.load();
}

const std::uint32_t* registeredCaptureBuffer() {
    return runningActivity() == stopCaptureActivity ? gEngine.buffer : nullptr;
}

bool analogChannelsCaptured() {
    return (gEngine.channelFlags & kAnalogBits) != 0;
}

}  // namespace veltra

using namespace veltra;

VELTRA_API int32_t StartCapture(uint32_t chan, uint32_t mode, uint32_t achan, uint32_t level,
                                uint32_t rate, uint32_t spare, const uint32_t* trig, int32_t ntrig,
                                uint32_t* buf, uint32_t len, uint32_t post) {
    (void)spare;
    if (refused(chan, mode, level, trig, ntrig, buf, len)) return 0;
    // A process (or this library) ending while a capture runs stops it first:
    // registered after every static object of the driver exists, the stop
    // runs before any of them is torn down, and no reader outlives them.
    static const bool stopsAtExit = (std::atexit(stopCaptureAtExit), true);
    (void)stopsAtExit;
    ActivityGuard guard;
    if (!endRunningActivity()) return 0;
    setDigitalCapturePath(captureDigitalPath);

    CaptureState& cs = gCapture;
    CaptureEngine& e = gEngine;
    e.skipCounter = kSkippedBlocks;
    // Only the digital channels can be captured (capture_control.h).
    e.channelFlags = chan & kDigitalBits;

    const std::uint32_t digital = chan & kDigitalBits;
    bool loaded = false;
    if (usb::Device* dev = USBDeviceDigital) {
        const bool sampling = digital == kDigitalLow || digital == kDigitalBits;
        dev->selectAltSetting(sampling ? 1 : 0);
        const firmware::ImageId image = digitalImage(digital);
        if (image == firmware::ImageId::NoDigital)
            firmware::setNoDigitalRateDivider(rateDivider(rate));
        loaded = firmware::downloadImage(dev, image) == 1;
    }
    gStopNeedsStop.store(0);

    gStreamRing.setStreaming(false);
    publish(cs.captureLength, 0u);
    cs.triggerStepIndex = 0;
    cs.triggerStepCount = std::min<std::int32_t>(ntrig, kMaxTriggerSteps);
    for (std::int32_t k = 0; k < cs.triggerStepCount; ++k) {
        cs.triggerMask[k] = trig[2 * k];
        cs.triggerValue[k] = trig[2 * k + 1];
    }

    if (!loaded) return 0;
    if (!firmware::helloWait()) {
        // The wait's status reads set the running flag; no reader runs.
        gWorkerFlags.running.store(0);
        return 0;
    }

    setUpEngine(mode, achan, level, buf, len);
    publish(cs.triggered, std::uint8_t{0});
    publish(cs.triggerIndex, 0u);
    publish(cs.bufferStart, 0u);
    publish(cs.writeIndex, 0u);
    publish(cs.poststore, post & 0xFFFF0000u);
    publish(cs.poststoreBase, post & 0xFFFF0000u);
    setSampleBuffer(buf, len);
    cs.dptr = 0;
    cs.bigBufferLength = len;
    gWorkerFlags.digitalDone.store(1);
    gWorkerFlags.analogDone.store(1);
    resetLostCaptureBlocks();

    drainSamples();
    // The flags are set before the thread exists, so a stop that comes
    // before it has run is not lost.
    beginWorkerActivity();
    if (!sendGoCommand(rateDivider(rate))) {
        // The pod did not take GO, so it is not sampling: no reader is
        // started that the caller would believe captures.
        gWorkerFlags.running.store(0);
        gWorkerFlags.allStopped.store(1);
        return 0;
    }
    setCaptureStatusEndpoint(USBDeviceDigital->endpoint(kStatusEndpoint));
    gStarted.store(true);
    gWorkerFlags.digitalDone.store(0);
    usb::Endpoint* samples = sampleEndpoint();
    launchWorker([samples] { StreamProcDigital(samples); });
    setRunningActivity(stopCaptureActivity);
    return 1;
}

VELTRA_API int32_t CaptureStatus(uint8_t* breaks, uint8_t* running, uint8_t* triggered,
                                 int32_t* start, int32_t* write, int32_t* trigger,
                                 uint8_t* percent) {
    CaptureState& cs = gCapture;
    const bool isRunning = gWorkerFlags.isRunning();
    std::uint8_t gaps;
    if (isRunning && captureStarted()) {
        gaps = (gEngine.channelFlags & kDigitalBits) != 0 ? captureGaps() : 0;
        gBreaks.store(static_cast<std::int8_t>(gaps));
    } else {
        gaps = static_cast<std::uint8_t>(gBreaks.load());
    }
    const bool isTriggered = observe(cs.triggered) != 0;
    std::uint8_t done = 0;
    if (isTriggered) {
        const std::uint64_t base = observe(cs.poststoreBase);
        const std::uint64_t left = observe(cs.poststore);
        if (base != 0 && left <= base) done = static_cast<std::uint8_t>((base - left) * 100 / base);
    }
    if (breaks) *breaks = gaps;
    if (running) *running = isRunning ? 1 : 0;
    if (triggered) *triggered = isTriggered ? 1 : 0;
    if (start) *start = static_cast<int32_t>(observe(cs.bufferStart));
    if (write) *write = static_cast<int32_t>(observe(cs.writeIndex));
    if (trigger) *trigger = static_cast<int32_t>(observe(cs.triggerIndex));
    if (percent) *percent = done;
    return gBreaks.load();
}

VELTRA_API int32_t StopCapture(void) {
    ActivityGuard guard;
    // A stream of an external clock mode ends with its STOP command.
    if (gStopNeedsStop.load() == 1 && liveWorkers() > 0) {
        endRunningActivity();
        RotateBuffer(gCapture, gCapture.sampleBuffer, currentBufferWords());
        return 1;
    }
    if (!captureStarted()) return 1;
    clearRunningActivity(stopCaptureActivity);
    CaptureStatusCheck();
    haltReaders();
    rotateCapturedBuffer();
    calibrateCapturedBuffer();
    return 1;
}

VELTRA_API int32_t StopCapture16(void) {
    ActivityGuard guard;
    if (!captureStarted()) return 1;
    clearRunningActivity(stopCaptureActivity);
    haltReaders();
    splitInterleaved();
    return 1;
}

VELTRA_API int32_t StopCaptureMSO(void) {
    ActivityGuard guard;
    if (!captureStarted()) return 0;
    clearRunningActivity(stopCaptureActivity);
    haltReaders();
    splitInterleaved();
    calibrateCapturedBuffer();
    return 0;
}

VELTRA_API int32_t GetActualCaptureLength(void) {
    return static_cast<int32_t>(observe(gCapture.captureLength));
}
