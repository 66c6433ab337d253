/*
 * Hands out a ChunkedStimulus's stream in reads of any size, and packs Waveform words into the
 * pod's byte form. read serves bytes from pending_ starting at pos_, and asks generate for the
 * next piece only after every pending byte has been used.
 */
#include "sim/stimulus.h"

#include <algorithm>
#include <cstring>

namespace veltra::sim {

void ChunkedStimulus::read(std::uint8_t* dst, std::size_t n) {
    while (n > 0) {
        // Once every pending byte has been handed out, the buffer is emptied and generate is
        // called until it appends at least one byte, so the copy below always has data.
        if (pos_ == pending_.size()) {
            pending_.clear();
            pos_ = 0;
            while (pending_.empty()) generate(pending_);
        }
        const std::size_t take = std::min(n, pending_.size() - pos_);
        std::memcpy(dst, pending_.data() + pos_, take);
        pos_ += take;
        dst += take;
        n -= take;
    }
}

void ChunkedStimulus::appendPodBytes(const std::vector<std::uint32_t>& words, unsigned channels,
                                     std::vector<std::uint8_t>& out) {
    // Sixteen channels take two bytes a sample, low byte first; e.g. word 0x1234 becomes 0x34,
    // then 0x12.
    if (channels > 8) {
        out.reserve(out.size() + words.size() * 2);
        for (std::uint32_t w : words) {
            out.push_back(static_cast<std::uint8_t>(w));
            out.push_back(static_cast<std::uint8_t>(w >> 8));
        }
    } else {
        out.reserve(out.size() + words.size());
        for (std::uint32_t w : words) out.push_back(static_cast<std::uint8_t>(w));
    }
}

}  // namespace veltra::sim
