// Where a live decoder's text goes. The decoders of the buses whose raw mode
// hands out data bytes (USB, CAN) write through this interface, so that tests
// can capture their text without the skeleton's ring and file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "extractor.h"

namespace veltra::extractor {

// text() for every piece of text (the ring and the output file), rawByte()
// for the data bytes in raw mode (the ring only).
class LiveOutput {
  public:
    virtual void text(const char* s, std::size_t length) = 0;
    virtual void rawByte(std::uint8_t byte) = 0;

  protected:
    ~LiveOutput() = default;
};

// The plug-in's own output: the skeleton's ring and output file.
class SkeletonOutput final : public LiveOutput {
  public:
    void text(const char* s, std::size_t length) override { WriteExtractionText(s, length); }
    void rawByte(std::uint8_t byte) override { PutExtractionByte(byte); }
};

}  // namespace veltra::extractor
