// The counting exports: StartPulseCount, StopPulseCount, GetPulseCount,
// CountEdges and CountEdgesInBuffer.
#include <cstdlib>

#include "capture/capture_state.h"
#include "capture/trigger_engine.h"
#include "counting/count_stream.h"
#include "counting/edge_counter.h"
#include "firmware/firmware_download.h"
#include "link/pod_link.h"
#include "stream/activity.h"
#include "stream/stream_readers.h"
#include "stream/stream_tables.h"
#include "stream/worker_flags.h"
#include "stream/worker_threads.h"
#include "veltra.h"

namespace veltra {

namespace {

// Ends the counting thread; with the guard held.
void stopCounting() {
    stopAndReapWorkers();
}

void stopAtExit() {
    StopPulseCount();
}

void writeOut(std::uint32_t* const out[kCountedChannels],
              const std::uint32_t value[kCountedChannels]) {
    for (int k = 0; k < kCountedChannels; ++k)
        if (out[k]) *out[k] = value[k];
}

int32_t startPulseCount(std::uint8_t width, std::uint32_t rate, std::uint32_t mask,
                        std::uint32_t value) {
    // A process ending while a count runs stops it before the transfer queue
    // that the thread uses is torn down.
    static const bool stopsAtExit = (std::atexit(stopAtExit), true);
    (void)stopsAtExit;
    ActivityGuard guard;
    if (!endRunningActivity()) return 0;

    gCounting.width = width == 8 ? 8 : 16;
    // The capture's channel flags follow the width, as for a capture of the
    // same channels.
    gEngine.channelFlags = gCounting.width == 8 ? kDigitalLow : kDigitalBits;
    usb::Device* dev = USBDeviceDigital;
    if (!dev) return 0;
    const bool loaded =
        firmware::downloadImage(dev, gCounting.width == 8 ? firmware::ImageId::Capture8
                                                          : firmware::ImageId::Capture16) == 1;
    if (dev->altSetting() == 0) dev->selectAltSetting(1);
    if (!loaded) return 0;
    if (!firmware::helloWait()) {
        // The hello wait sets the running flag as it reads; no thread runs.
        gWorkerFlags.running.store(0);
        return 0;
    }

    for (auto& c : gCounting.counter) c.store(0, std::memory_order_relaxed);
    gCounting.mask = mask;
    gCounting.value = value;

    beginWorkerActivity();
    usb::Endpoint* samples = sampleEndpoint();
    launchWorker([samples] { CountStreamProc(samples); }, WorkerPriority::Normal);
    setRunningActivity(stopCounting);
    if (!sendGoCommand(rateDivider(rate))) {
        // The pod did not take GO, so it counts nothing: no thread may be
        // left waiting for samples that will not come.
        StopPulseCount();
        return 0;
    }
    return 1;
}

}  // namespace

}  // namespace veltra

using namespace veltra;

extern "C" {

VELTRA_API int32_t StartPulseCount(uint8_t width, uint32_t rate, uint32_t mask, uint32_t value) {
    return startPulseCount(width, rate, mask, value);
}

VELTRA_API int32_t StopPulseCount(void) {
    ActivityGuard guard;
    // Only a count is stopped here: with none running (none since load, or
    // another activity) there is nothing to wait for.
    if (runningActivity() == stopCounting) {
        clearRunningActivity(stopCounting);
        stopCounting();
    }
    return 1;
}

VELTRA_API int32_t GetPulseCount(uint32_t* c0, uint32_t* c1, uint32_t* c2, uint32_t* c3,
                                 uint32_t* c4, uint32_t* c5, uint32_t* c6, uint32_t* c7,
                                 uint32_t* c8, uint32_t* c9, uint32_t* c10, uint32_t* c11,
                                 uint32_t* c12, uint32_t* c13, uint32_t* c14, uint32_t* c15) {
    std::uint32_t* const out[kCountedChannels] = {c0, c1, c2,  c3,  c4,  c5,  c6,  c7,
                                                  c8, c9, c10, c11, c12, c13, c14, c15};
    std::uint32_t now[kCountedChannels];
    for (int k = 0; k < kCountedChannels; ++k)
        now[k] = gCounting.counter[k].load(std::memory_order_relaxed);
    writeOut(out, now);
    return 0;
}

VELTRA_API int32_t CountEdges(const uint8_t* data, uint32_t len) {
    countEdges(data, len);
    return 0;
}

VELTRA_API int32_t CountEdgesInBuffer(uint32_t* c0, uint32_t* c1, uint32_t* c2, uint32_t* c3,
                                      uint32_t* c4, uint32_t* c5, uint32_t* c6, uint32_t* c7,
                                      uint32_t* c8, uint32_t* c9, uint32_t* c10, uint32_t* c11,
                                      uint32_t* c12, uint32_t* c13, uint32_t* c14, uint32_t* c15) {
    std::uint32_t* const out[kCountedChannels] = {c0, c1, c2,  c3,  c4,  c5,  c6,  c7,
                                                  c8, c9, c10, c11, c12, c13, c14, c15};
    // No buffer, or one of no samples: no changes (word 0 is not read).
    std::uint32_t counts[kCountedChannels] = {};
    countWordEdges(gCapture.sampleBuffer, currentBufferWords(), counts);
    writeOut(out, counts);
    return 0;
}

}  // extern "C"
