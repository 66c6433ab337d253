#include "capture/capture_status.h"

#include <algorithm>
#include <mutex>

#include "capture/trigger_engine.h"
#include "stream/stream_handlers.h"
#include "usb/usb.h"

namespace veltra {

std::atomic<std::int32_t> gBreaks{0};

namespace {

std::mutex gStatusMutex;  // one status pair at a time
usb::Endpoint* gStatusEndpoint = nullptr;

}  // namespace

void setCaptureStatusEndpoint(usb::Endpoint* ep) {
    std::lock_guard lock(gStatusMutex);
    gStatusEndpoint = ep;
}

std::uint8_t readGapPair() {
    std::lock_guard lock(gStatusMutex);
    std::uint8_t byte = 0xFF;
    if (!gStatusEndpoint) return byte;
    for (int read = 0; read < 2; ++read) {
        std::uint8_t b = 0;
        std::uint32_t len = 1;
        if (gStatusEndpoint->transfer(&b, len) && len == 1) byte = b;
    }
    return byte;
}

std::uint8_t captureGaps() {
    const std::uint32_t pod = readGapPair();
    // The pod's count stops at 255; so does the sum.
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(pod + lostCaptureBlocks(), 0xFF));
}

std::int32_t CaptureStatusCheck() {
    std::int32_t digital = 0;
    if ((gEngine.channelFlags & kDigitalBits) != 0) digital = captureGaps();
    // The analog side has no pod object to ask (no analog channel is ever
    // captured), so it adds nothing.
    const std::int32_t sum = digital;
    gBreaks.store(sum);
    return sum;
}

}  // namespace veltra
