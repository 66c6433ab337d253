// Display scaling of the 16 digital channels: one byte per channel and
// column, 0 low, 1 high, 2 changing within the column or no data.
#include <algorithm>
#include <cstring>

#include "capture/capture_state.h"
#include "display/column_frame.h"
#include "display/word_fold.h"
#include "veltra.h"

namespace veltra::display {
namespace {

using Channels = std::uint8_t* const*;

void fillNoData(Channels out, std::uint32_t from, std::uint32_t to) {
    if (from >= to) return;
    for (int k = 0; k < 16; ++k) std::memset(out[k] + from, kDigitalNoData, to - from);
}

// OR and AND of the low 16 bits of a column's samples: a channel whose bits
// agree is that bit, one whose bits differ (or a column without samples,
// where the OR is 0 and the AND 0xFFFF) is 2.
struct Levels {
    std::uint32_t orBits = 0;
    std::uint32_t andBits = 0xFFFF;
};

void putColumn(Channels out, std::uint32_t c, Levels v) {
    const std::uint32_t changing = (v.orBits ^ v.andBits) & 0xFFFF;
    for (int k = 0; k < 16; ++k)
        out[k][c] = static_cast<std::uint8_t>((v.andBits >> k & 1u) | (changing >> k & 1u) << 1);
}

// Samples [f, f + n) of a plain buffer, cut to the samples with data.
Levels foldPlain(const std::uint32_t* buf, std::int64_t f, std::int64_t n, std::int64_t samples) {
    n = std::min(n, samples - f);
    if (f < 0 || n <= 0) return {};
    const WordLevels w = orAndWords(buf + f, n);
    return {w.orBits & 0xFFFF, w.andBits & 0xFFFF};
}

// Both halves of whole words fold into one 16-bit sample range.
Levels foldHalves(WordLevels w) {
    return {(w.orBits | w.orBits >> 16) & 0xFFFF, w.andBits & w.andBits >> 16 & 0xFFFF};
}

std::uint32_t sgSample(const std::uint32_t* buf, std::int64_t s) {
    const std::uint32_t w = buf[s / 2];
    return (s & 1) ? (w & 0xFFFF) : (w >> 16);
}

// 16-bit samples [f, f + n) of an SG buffer, cut to the samples with data.
Levels foldSG(const std::uint32_t* buf, std::int64_t f, std::int64_t n, std::int64_t samples) {
    n = std::min(n, samples - f);
    if (f < 0 || n <= 0) return {};
    Levels v;
    auto take = [&v](std::uint32_t x) {
        v.orBits |= x;
        v.andBits &= x;
    };
    if (f & 1) {  // a low half first
        take(sgSample(buf, f));
        ++f;
        --n;
    }
    if (n >= 2) {
        const Levels w = foldHalves(orAndWords(buf + f / 2, n / 2));
        v.orBits |= w.orBits;
        v.andBits &= w.andBits;
        f += n & ~std::int64_t{1};
        n &= 1;
    }
    if (n) take(sgSample(buf, f));  // a high half last
    return v;
}

struct View {
    Channels out;
    std::uint32_t cols;
};

// Zoomed drawing: each sample fills zoom columns with its bits.
template <typename SampleAt>
void drawZoomed(const View& view, const Frame& fr, std::uint32_t zoom, std::int64_t samples,
                SampleAt sampleAt) {
    std::int64_t s = fr.first;
    std::uint32_t c = fr.lead;
    while (c < fr.end) {
        const std::uint32_t n = std::min<std::uint32_t>(zoom, fr.end - c);
        if (s >= samples) {
            fillNoData(view.out, c, c + n);
        } else {
            const std::uint32_t bits = sampleAt(s);
            for (int k = 0; k < 16; ++k)
                std::memset(view.out[k] + c, static_cast<int>(bits >> k & 1u), n);
        }
        c += n;
        ++s;
    }
}

template <typename Draw>
void scale(const View& view, const Frame& fr, Draw draw) {
    if (!fr.drawn()) {
        fillNoData(view.out, 0, view.cols);
        return;
    }
    fillNoData(view.out, 0, fr.lead);
    draw();
    fillNoData(view.out, fr.end, view.cols);
}

}  // namespace
}  // namespace veltra::display

using namespace veltra::display;
using veltra::gCapture;

extern "C" {

VELTRA_API void ScaleDataToScreen(const uint32_t* buffer, uint8_t* d0, uint8_t* d1, uint8_t* d2,
                                  uint8_t* d3, uint8_t* d4, uint8_t* d5, uint8_t* d6, uint8_t* d7,
                                  uint8_t* d8, uint8_t* d9, uint8_t* d10, uint8_t* d11,
                                  uint8_t* d12, uint8_t* d13, uint8_t* d14, uint8_t* d15,
                                  int32_t start, uint32_t cols, uint32_t per, uint32_t zoom) {
    uint8_t* const out[16] = {d0, d1, d2, d3, d4, d5, d6, d7, d8, d9, d10, d11, d12, d13, d14, d15};
    const View view{out, cols};
    const int64_t samples = gCapture.captureLength;
    const Frame fr = integerFrame(start, cols, per, zoom, samples);
    scale(view, fr, [&] {
        if (zoom) {
            drawZoomed(view, fr, zoom, samples, [&](int64_t s) { return buffer[s]; });
            return;
        }
        int64_t s = fr.first;
        for (uint32_t c = fr.lead; c < fr.end; ++c, s += per)
            putColumn(out, c, foldPlain(buffer, s, per, samples));
    });
}

VELTRA_API void ScaleDataToScreenSG(const uint32_t* buffer, uint8_t* d0, uint8_t* d1, uint8_t* d2,
                                    uint8_t* d3, uint8_t* d4, uint8_t* d5, uint8_t* d6, uint8_t* d7,
                                    uint8_t* d8, uint8_t* d9, uint8_t* d10, uint8_t* d11,
                                    uint8_t* d12, uint8_t* d13, uint8_t* d14, uint8_t* d15,
                                    int32_t start, uint32_t cols, uint32_t per, uint32_t zoom) {
    uint8_t* const out[16] = {d0, d1, d2, d3, d4, d5, d6, d7, d8, d9, d10, d11, d12, d13, d14, d15};
    const View view{out, cols};
    const int64_t samples = 2 * int64_t{gCapture.captureLength};
    Frame fr = integerFrame(start, cols, per, zoom, samples);
    // The drawing starts at the high half of the first sample's word.
    fr.first &= ~int64_t{1};
    scale(view, fr, [&] {
        if (zoom) {
            drawZoomed(view, fr, zoom, samples, [&](int64_t s) { return sgSample(buffer, s); });
            return;
        }
        // per / 2 whole words a column (per is even in this form).
        const int64_t words = per / 2;
        int64_t s = fr.first;
        for (uint32_t c = fr.lead; c < fr.end; ++c, s += 2 * words)
            putColumn(out, c, foldSG(buffer, s, 2 * words, samples));
    });
}

VELTRA_API void ScaleDataToScreenNew(const uint32_t* buffer, uint8_t* d0, uint8_t* d1, uint8_t* d2,
                                     uint8_t* d3, uint8_t* d4, uint8_t* d5, uint8_t* d6,
                                     uint8_t* d7, uint8_t* d8, uint8_t* d9, uint8_t* d10,
                                     uint8_t* d11, uint8_t* d12, uint8_t* d13, uint8_t* d14,
                                     uint8_t* d15, int32_t start, uint32_t cols, uint32_t ratio) {
    uint8_t* const out[16] = {d0, d1, d2, d3, d4, d5, d6, d7, d8, d9, d10, d11, d12, d13, d14, d15};
    const View view{out, cols};
    const int64_t samples = gCapture.captureLength;
    const double step = ratio / 1024.0;
    const Frame fr = fractionalFrame(start, cols, step, samples);
    const int64_t count = (ratio >> 10) + 1;
    scale(view, fr, [&] {
        // The position grows by repeated addition, as the views were drawn.
        double pos = static_cast<double>(fr.first);
        for (uint32_t c = fr.lead; c < fr.end; ++c, pos += step) {
            const int64_t f = pos < 2 ? 0 : truncSat(pos) - 2;
            putColumn(out, c, foldPlain(buffer, f, count, samples));
        }
    });
}

VELTRA_API void ScaleDataToScreenNewSG(const uint32_t* buffer, uint8_t* d0, uint8_t* d1,
                                       uint8_t* d2, uint8_t* d3, uint8_t* d4, uint8_t* d5,
                                       uint8_t* d6, uint8_t* d7, uint8_t* d8, uint8_t* d9,
                                       uint8_t* d10, uint8_t* d11, uint8_t* d12, uint8_t* d13,
                                       uint8_t* d14, uint8_t* d15, int32_t start, uint32_t cols,
                                       uint32_t ratio) {
    uint8_t* const out[16] = {d0, d1, d2, d3, d4, d5, d6, d7, d8, d9, d10, d11, d12, d13, d14, d15};
    const View view{out, cols};
    const int64_t samples = 2 * int64_t{gCapture.captureLength};
    const double step = ratio / 1024.0;
    const Frame fr = fractionalFrame(start, cols, step, samples);
    // Samples go in pairs from one sample a column on: 3 becomes 4.
    const int64_t count = ratio >= 1024 ? (((ratio >> 10) + 2) & ~int64_t{1}) : 1;
    scale(view, fr, [&] {
        double pos = static_cast<double>(fr.first);
        for (uint32_t c = fr.lead; c < fr.end; ++c, pos += step) {
            const int64_t t = truncSat(pos);
            const int64_t f = pos >= 2 ? t - 2 : (t & 1);
            putColumn(out, c, foldSG(buffer, f, count, samples));
        }
    });
}

}  // extern "C"
