// The test pattern: a stream whose bytes tell where in the stream they stand.
//
// The stream is a run of 32-bit little-endian words counting up from 0: word
// w of the stream holds w. Any aligned word of a received block therefore
// names its stream position, so a test sees at once whether blocks arrived in
// order, whether some were dropped, and whether part of a buffer still holds
// stale data from an older block. Block k of a stream cut into blocks of B
// bytes (B a multiple of 4) starts with the word k * B / 4: its sequence
// number is that word divided by B / 4.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "sim/stimulus.h"

namespace veltra::sim {

class SequenceStimulus : public Stimulus {
  public:
    void read(std::uint8_t* dst, std::size_t n) override;
    // Stream bytes handed out so far.
    std::uint64_t position() const { return pos_; }

  private:
    std::uint64_t pos_ = 0;
};

// The word at p (4 bytes, little-endian).
std::uint32_t sequenceWordAt(const std::uint8_t* p);

// When the n bytes at block (n a multiple of 4) are one unbroken piece of the
// sequence stream, the stream index of its first word; otherwise nothing.
std::optional<std::uint32_t> sequenceStart(const std::uint8_t* block, std::size_t n);

}  // namespace veltra::sim
