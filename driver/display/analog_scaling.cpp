// Display scaling of one analog channel: the smallest and largest code per
// column (256 in both: no data), and the alignment of the traces on the
// analog trigger.
#include <algorithm>

#include "capture/capture_state.h"
#include "display/column_frame.h"
#include "display/word_fold.h"
#include "veltra.h"

namespace veltra::display {
namespace {

// The shift worked out by the reference channel's call, read by the call for
// the other channel, so that both traces move alike.
double gTriggerShift = 0;

struct Arrays {
    std::uint32_t* minimum;
    std::uint32_t* maximum;
    std::uint32_t cols;

    void put(std::uint32_t c, std::uint32_t lo, std::uint32_t hi) const {
        minimum[c] = lo;
        maximum[c] = hi;
    }
    void fillNoData(std::uint32_t from, std::uint32_t to) const {
        if (from >= to) return;
        std::fill(minimum + from, minimum + to, kAnalogNoData);
        std::fill(maximum + from, maximum + to, kAnalogNoData);
    }
};

// Bit position of the chosen channel's code: 1 is CH1, any other CH2.
unsigned codeShift(std::uint32_t ch) {
    return ch == 1 ? 16 : 24;
}

std::uint32_t codeAt(const std::uint32_t* buf, std::int64_t i, unsigned shift) {
    return buf[i] >> shift & 0xFFu;
}

// Smallest and largest code over samples [f, f + n), cut to the samples with
// data.
void putRange(const Arrays& out, std::uint32_t c, const std::uint32_t* buf, std::int64_t f,
              std::int64_t n, std::int64_t samples, unsigned shift) {
    n = std::min(n, samples - f);
    if (f < 0 || n <= 0) {
        out.put(c, kAnalogNoData, kAnalogNoData);
        return;
    }
    const ByteRange r = byteRange(buf + f, n, shift);
    out.put(c, r.lo, r.hi);
}

void putSample(const Arrays& out, std::uint32_t c, const std::uint32_t* buf, std::int64_t s,
               std::int64_t samples, unsigned shift) {
    if (s < 0 || s >= samples) {
        out.put(c, kAnalogNoData, kAnalogNoData);
        return;
    }
    const std::uint32_t code = codeAt(buf, s, shift);
    out.put(c, code, code);
}

// Min and max over (samplesPerColumn) samples a column from trunc(pos - 0.5).
void drawRanges(const Arrays& out, const Frame& fr, const std::uint32_t* buf, double step,
                std::int64_t samplesPerColumn, std::int64_t samples, unsigned shift) {
    double pos = static_cast<double>(fr.first);
    for (std::uint32_t c = fr.lead; c < fr.end; ++c, pos += step) {
        const std::int64_t f = pos < 1.5 ? 0 : truncSat(pos - 0.5);
        putRange(out, c, buf, f, samplesPerColumn, samples, shift);
    }
}

template <typename Draw>
void scale(const Arrays& out, const Frame& fr, Draw draw) {
    if (!fr.drawn()) {
        out.fillNoData(0, out.cols);
        return;
    }
    out.fillNoData(0, fr.lead);
    draw();
    out.fillNoData(fr.end, out.cols);
}

// The shift in columns that puts the trigger level crossing next to the
// TriggerIndex sample where it lies: the samples around the trigger are
// tried in the order 0, 1, -1, 2, -2, ... 5. Pairs that reach past the
// buffer are not looked at.
double searchTriggerShift(const std::uint32_t* buf, unsigned shift, double step) {
    static constexpr int kOrder[] = {0, 1, -1, 2, -2, 3, -3, 4, -4, 5};
    const double t = 1 / step;
    const std::int64_t level = gCapture.analogTriggerLevel;
    const std::int64_t trigger = gCapture.triggerIndex;
    const std::int64_t length = gCapture.bigBufferLength;
    for (int l : kOrder) {
        const std::int64_t i = trigger + l;
        if (i < 0 || i + 1 >= length) continue;
        const std::int64_t a = codeAt(buf, i, shift), b = codeAt(buf, i + 1, shift);
        if (a == b) {
            if (a == level) return -t * l;
        } else if (level >= std::min(a, b) && level <= std::max(a, b)) {
            return -(l * t) - t * static_cast<double>(level - a) / static_cast<double>(b - a);
        }
    }
    return 0;
}

// Moves both arrays by trunc(h) columns; the entries that the move does not
// reach keep their values.
void moveColumns(const Arrays& out, double h) {
    const auto s = static_cast<std::int64_t>(h);
    const std::int64_t cols = out.cols;
    if (h > 0) {
        for (std::int64_t j = cols - 1; j > h; --j) {
            out.minimum[j] = out.minimum[j - s];
            out.maximum[j] = out.maximum[j - s];
        }
    } else {
        for (std::int64_t j = 0; j < cols + h; ++j) {
            out.minimum[j] = out.minimum[j - s];
            out.maximum[j] = out.maximum[j - s];
        }
    }
}

}  // namespace
}  // namespace veltra::display

using namespace veltra::display;
using veltra::gCapture;

extern "C" {

VELTRA_API void ScaleScopeDataToScreenNew(const uint32_t* buffer, uint32_t ch, uint32_t* minimum,
                                          uint32_t* maximum, int32_t start, uint32_t cols,
                                          uint32_t ratio) {
    const Arrays out{minimum, maximum, cols};
    const int64_t samples = gCapture.captureLength;
    const double step = ratio / 1024.0;
    const unsigned shift = codeShift(ch);
    const Frame fr = fractionalFrame(start, cols, step, samples);
    scale(out, fr, [&] {
        if (ratio >= 1024) {
            drawRanges(out, fr, buffer, step, (ratio >> 10) + 1, samples, shift);
            return;
        }
        // More than one column a sample: each column shows one sample's code.
        double pos = static_cast<double>(fr.first);
        for (uint32_t c = fr.lead; c < fr.end; ++c, pos += step)
            putSample(out, c, buffer, truncSat(pos), samples, shift);
    });
}

VELTRA_API void ScaleScopeDataToScreenVeryNew(const uint32_t* buffer, uint32_t ch, uint32_t ref,
                                              uint32_t* minimum, uint32_t* maximum, int32_t start,
                                              uint32_t cols, uint32_t ratio, int32_t* shift,
                                              int32_t enable) {
    const Arrays out{minimum, maximum, cols};
    const int64_t samples = gCapture.captureLength;
    const double step = ratio / 3500.0;
    const int64_t k = ratio / 3500;
    const unsigned codeBits = codeShift(ch);

    if (ch == ref) gTriggerShift = 0;
    double h = 0;
    const uint32_t trigger = gCapture.triggerIndex;
    if (ratio != 0 && enable != 0 && trigger >= 1 && trigger <= gCapture.bigBufferLength) {
        if (ch == ref) {
            if (trigger > 10) h = searchTriggerShift(buffer, codeBits, step);
            gTriggerShift = h;
        } else {
            h = gTriggerShift;
        }
    }

    const Frame fr = fractionalFrame(start, cols, step, samples);
    scale(out, fr, [&] {
        if (k >= 1) {
            drawRanges(out, fr, buffer, step, k + 1, samples, codeBits);
            return;
        }
        // More than one column a sample: each sample's code appears once, in
        // the first column that reaches it; the columns after it hold 256.
        double pos = static_cast<double>(fr.first);
        int64_t previous = -1;
        for (uint32_t c = fr.lead; c < fr.end; ++c, pos += step) {
            const int64_t s = truncSat(pos);
            if (s != previous)
                putSample(out, c, buffer, s, samples, codeBits);
            else
                out.put(c, kAnalogNoData, kAnalogNoData);
            previous = s;
        }
    });

    if (shift) *shift = static_cast<int32_t>(h);
    moveColumns(out, h);
}

}  // extern "C"
