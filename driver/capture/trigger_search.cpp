// Software trigger search over a recorded buffer.
//
// A sequence of steps is matched greedily: each step takes the first match
// after the previous step's match. Only channels 0-7 take part, since the
// steps hold a mask byte and a value byte.
#include <algorithm>
#include <cstddef>

#include "capture/capture_state.h"
#include "veltra.h"

namespace veltra {
namespace {

struct Step {
    std::uint32_t mask;
    std::uint32_t value;
};

Step stepAt(const std::uint8_t* steps, std::uint32_t k) {
    return {steps[2 * std::size_t{k}], steps[2 * std::size_t{k} + 1]};
}

// First j in [from, last] at which the step matches, or -1.
std::int64_t findMatch(const std::uint32_t* buf, std::int64_t from, std::int64_t last, Step s) {
    for (std::int64_t j = from; j <= last; ++j)
        if ((buf[j] & s.mask) == s.value) return j;
    return -1;
}

std::int32_t searchForward(const std::uint32_t* buf, std::uint32_t length,
                           const std::uint8_t* steps, std::uint32_t n, std::uint32_t pos) {
    std::int64_t p = pos;
    for (std::uint32_t k = 0; k < n; ++k) {
        // A step that begins at or past the end is passed over and p kept:
        // after a match at the last sample the sequence counts as found.
        if (p >= length) continue;
        const std::int64_t j = findMatch(buf, p, std::int64_t{length} - 1, stepAt(steps, k));
        if (j < 0) return -1;
        p = j + 1;
    }
    return static_cast<std::int32_t>(p);
}

std::int32_t searchBackward(const std::uint32_t* buf, std::uint32_t length,
                            const std::uint8_t* steps, std::uint32_t n, std::uint32_t pos) {
    // Without steps there is no sequence to find (and nothing would advance).
    if (n == 0) return -1;
    // Sample pos - 1 is never examined; nor is anything past the buffer.
    const std::int64_t last =
        std::min<std::int64_t>(std::int64_t{pos} - 2, std::int64_t{length} - 1);
    std::int32_t result = -1;
    std::int64_t b = 0;
    while (b < pos) {
        for (std::uint32_t k = 0; k < n; ++k) {
            if (b > last) return result;
            const std::int64_t j = findMatch(buf, b, last, stepAt(steps, k));
            if (j < 0) return result;
            b = j + 1;
        }
        result = static_cast<std::int32_t>(b);
    }
    return result;
}

}  // namespace
}  // namespace veltra

extern "C" VELTRA_API int32_t SearchForTrigger(const uint8_t* steps, uint32_t n, uint32_t pos,
                                               uint32_t forward) {
    using veltra::gCapture;
    if (n > 0 && !steps) return -1;
    const uint32_t length = veltra::currentBufferWords();
    return forward ? veltra::searchForward(gCapture.sampleBuffer, length, steps, n, pos)
                   : veltra::searchBackward(gCapture.sampleBuffer, length, steps, n, pos);
}
