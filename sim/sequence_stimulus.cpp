/*
 * Generates the counting-word stream byte by byte and checks received blocks against it; both
 * sides use the same little-endian layout.
 */
#include "sim/sequence_stimulus.h"

namespace veltra::sim {

void SequenceStimulus::read(std::uint8_t* dst, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i, ++pos_) {
        // Stream byte pos is byte pos % 4 of word pos / 4: pos 5 yields 0x00, the second byte of
        // word 1. The word is cut to 32 bits, so the count wraps.
        const std::uint32_t word = static_cast<std::uint32_t>(pos_ >> 2);
        dst[i] = static_cast<std::uint8_t>(word >> (8 * (pos_ & 3)));
    }
}

std::uint32_t sequenceWordAt(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::optional<std::uint32_t> sequenceStart(const std::uint8_t* block, std::size_t n) {
    // An empty or unaligned length never matches.
    if (n < 4 || n % 4 != 0) return std::nullopt;
    const std::uint32_t first = sequenceWordAt(block);
    for (std::size_t i = 1; i < n / 4; ++i) {
        // Unsigned 32-bit arithmetic, so a block that crosses the wrap from 0xFFFFFFFF to 0 still
        // matches.
        if (sequenceWordAt(block + 4 * i) != first + static_cast<std::uint32_t>(i))
            return std::nullopt;
    }
    return first;
}

}  // namespace veltra::sim
