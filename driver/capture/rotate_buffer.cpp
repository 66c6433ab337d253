#include "capture/rotate_buffer.h"

#include <numeric>

#include "capture/trigger_engine.h"
#include "stream/copy_dwords.h"

namespace veltra {

namespace {

// Only the caller's thread rotates, one capture at a time.
std::uint32_t gSpareBlock[kRotationBlock];

std::uint32_t* blockAt(std::uint32_t* buffer, std::uint32_t j) {
    return buffer + static_cast<std::size_t>(j) * kRotationBlock;
}

}  // namespace

void RotateBuffer(CaptureState& cs, std::uint32_t* buffer, std::uint32_t words) {
    if (cs.bufferStart == 0 || buffer == nullptr) return;
    const std::uint32_t m = words / kRotationBlock;
    const std::uint32_t k = cs.bufferStart / kRotationBlock;
    if (k >= m) return;  // BufferStart outside the whole blocks: nothing to turn
    const std::uint32_t d = m - k;

    // Place p receives block p + k (mod m). The permutation falls into
    // gcd(m, k) cycles; each starts at one of the first places.
    std::uint32_t* buf = buffer;
    const std::uint32_t cycles = std::gcd(m, k);
    for (std::uint32_t c = 0; c < cycles && k > 0; ++c) {
        CopyDwords(blockAt(buf, c), gSpareBlock, kRotationBlock);
        std::uint32_t place = c;
        for (;;) {
            std::uint32_t from = place + k;
            if (from >= m) from -= m;
            if (from == c) break;
            CopyDwords(blockAt(buf, from), blockAt(buf, place), kRotationBlock);
            place = from;
        }
        CopyDwords(gSpareBlock, blockAt(buf, place), kRotationBlock);
    }

    const std::uint32_t split = k * kRotationBlock;
    if (cs.triggerIndex < split) {
        cs.triggerIndex += d * kRotationBlock;
    } else {
        cs.triggerIndex -= split;
    }
    cs.bufferStart = 0;
    cs.writeIndex = m * kRotationBlock;
}

}  // namespace veltra
