// Test patterns that fill the whole current buffer.
#include <cmath>

#include "capture/capture_state.h"
#include "veltra.h"

namespace veltra {
namespace {

// Marker words of exactly 128 at L - s, L - 2s, ... while the index is above
// 0, with s = L / 8 + 1. The index is signed: for small L the first step can
// already fall below 0.
void writeMarkers(std::uint32_t* buf, std::uint32_t length) {
    const std::int64_t s = length / 8 + 1;
    for (std::int64_t i = std::int64_t{length} - s; i > 0; i -= s) buf[i] = 0x80;
}

}  // namespace
}  // namespace veltra

using veltra::gCapture;

extern "C" {

VELTRA_API int32_t DemoData(void) {
    const uint32_t length = veltra::currentBufferWords();
    uint32_t* buf = gCapture.sampleBuffer;
    for (uint32_t j = 0; j < length; ++j) buf[j] = (length - j) & 0x7Fu;
    if (length > 0) veltra::writeMarkers(buf, length);
    gCapture.captureLength = length;
    return 1;
}

VELTRA_API int32_t DemoData16(void) {
    const uint32_t length = veltra::currentBufferWords();
    uint32_t* buf = gCapture.sampleBuffer;
    for (uint32_t j = 0; j < length; ++j) {
        const uint32_t a = length - j;
        const double x = a / 10.0;
        const auto ch1 = static_cast<uint32_t>(std::sin(x) * 100.0 + 128.0);
        const auto ch2 = static_cast<uint32_t>(std::cos(x) * 100.0 + 128.0);
        buf[j] = (a & 0xFFFFu) | (ch1 & 0xFFu) << 16 | (ch2 & 0xFFu) << 24;
    }
    if (length > 0) veltra::writeMarkers(buf, length);
    gCapture.captureLength = length;
    return 1;
}

}  // extern "C"
