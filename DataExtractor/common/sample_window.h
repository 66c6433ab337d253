// SampleWindow: the two-block window of the live decoders that must follow an
// item past the end of its stream block (USB, asynchronous serial, CAN).
//
// Each StreamBuffer is taken into the second half; the decoder works on the
// first half and may look ahead into the second; then the second half is
// copied over the first, so that sample i of the first half is followed
// without a seam by the next block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace veltra::extractor {

class SampleWindow {
  public:
    static constexpr std::size_t kHalfBytes = 65'536;
    static constexpr std::size_t kBytes = 2 * kHalfBytes;

    // The sample number of the first half when the decoder starts: the first
    // streamed block enters the second half, so the first half then holds
    // the fill, one block before sample 0. Counted modulo 2^64, the first
    // half's number is 0 once the first streamed block has moved into it,
    // and a time stamp counts from the first streamed sample.
    static constexpr std::uint64_t kFirstHalfSampleAtStart = 0 - std::uint64_t{kHalfBytes};

    std::uint8_t* data() { return bytes_; }
    const std::uint8_t* data() const { return bytes_; }
    // Where the next StreamBuffer goes.
    std::uint8_t* secondHalf() { return bytes_ + kHalfBytes; }

    void fill(std::uint8_t value) { std::memset(bytes_, value, kBytes); }
    void fillFirstHalf(std::uint8_t value) { std::memset(bytes_, value, kHalfBytes); }
    // After the decoder: the second half becomes the first.
    void advance() { std::memcpy(bytes_, bytes_ + kHalfBytes, kHalfBytes); }

  private:
    alignas(64) std::uint8_t bytes_[kBytes];
};

}  // namespace veltra::extractor
