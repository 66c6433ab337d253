// SerialDecodeLive: the shared clocked-word decoder with the synchronous
// serial link's settings: its word size and align word, both data lines on
// one clock edge, and a time-stamped SELECT line at each frame start.
#include "serial_live.h"

#include "rate_code.h"

namespace veltra::serial {
namespace {

alignas(64) std::uint8_t gBlock[kSamplesPerBlock];
extractor::ClockedDecoder gDecoder;

}  // namespace

std::uint8_t* StreamBlock() {
    return gBlock;
}

void StoreSettings(std::uint32_t rateCode, std::uint32_t msbFirst, std::uint32_t clockEdge,
                   std::uint32_t alignWord, std::uint8_t selectLevel, std::uint8_t flags,
                   std::uint8_t wordBits) {
    extractor::ClockedSettings s;
    // The rate the pod samples at: 24 MHz for a code outside the table.
    s.sampleRate = samplingRate(rateCode).hz;
    s.msbFirst = msbFirst != 0;
    // Stored as 8 bits: only the low byte says rising or falling.
    s.data1Rising = static_cast<std::uint8_t>(clockEdge) != 0;
    s.data2Rising = s.data1Rising;
    s.alignWord = alignWord;
    s.selectLevel = selectLevel;
    s.flags = flags;
    s.wordBits = wordBits;
    s.frameMark = extractor::ClockedSettings::FrameMark::SelectLine;
    gDecoder.configure(s);
}

void BeginRun() {
    gDecoder.beginRun();
}

void SerialDecodeLive() {
    gDecoder.decodeBlock(gBlock, kSamplesPerBlock);
}

const extractor::ClockedDecoder& Decoder() {
    return gDecoder;
}

}  // namespace veltra::serial
