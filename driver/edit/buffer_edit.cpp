// Setting single samples and one channel over a range of samples.
#include "capture/capture_state.h"
#include "edit/index_clamp.h"
#include "veltra.h"

using veltra::currentBufferWords;
using veltra::gCapture;
using veltra::edit::clampRange;

extern "C" {

VELTRA_API int32_t SetData(uint32_t i, uint32_t v) {
    if (i >= currentBufferWords()) return 0;
    gCapture.sampleBuffer[i] = v;
    return 1;
}

VELTRA_API int32_t SetDataSG(uint32_t i, uint32_t v) {
    if (i / 2 >= currentBufferWords()) return 0;
    uint32_t& word = gCapture.sampleBuffer[i / 2];
    if (i & 1u)
        word = (word & 0xFFFF0000u) | (v & 0xFFFFu);
    else
        word = (word & 0x0000FFFFu) | (v & 0xFFFFu) << 16;
    return 1;
}

VELTRA_API int32_t SetBlockData(int32_t a, int32_t b, uint8_t ch, uint8_t level) {
    const uint32_t words = currentBufferWords();
    if (words == 0) return 0;
    const auto r = clampRange(a, b, words);
    const uint32_t bit = 1u << (ch % 32);
    uint32_t* buf = gCapture.sampleBuffer;
    if (level) {
        for (int64_t i = r.first; i <= r.last; ++i) buf[i] |= bit;
    } else {
        for (int64_t i = r.first; i <= r.last; ++i) buf[i] &= ~bit;
    }
    return 1;
}

VELTRA_API int32_t SetBlockDataSG(int32_t a, int32_t b, uint8_t ch, uint8_t level) {
    const uint32_t words = currentBufferWords();
    if (words == 0) return 0;
    // An index whose word (i / 2, toward zero) lies at or past the end
    // becomes the last sample; negative ones then become 0.
    const int64_t samples = 2 * int64_t{words};
    auto clampSG = [&](int64_t i) { return i / 2 >= words ? samples - 1 : i; };
    const auto r = clampRange(clampSG(a), clampSG(b), samples);
    // Even samples are the high half of their word, odd ones the low half.
    const uint32_t oddBit = 1u << (ch % 32);
    const uint32_t evenBit = 1u << ((ch + 16) % 32);
    uint32_t* buf = gCapture.sampleBuffer;
    for (int64_t i = r.first; i <= r.last; ++i) {
        const uint32_t bit = (i & 1) ? oddBit : evenBit;
        if (level)
            buf[i / 2] |= bit;
        else
            buf[i / 2] &= ~bit;
    }
    return 1;
}

}  // extern "C"
