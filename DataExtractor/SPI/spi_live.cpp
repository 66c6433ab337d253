// SPIDecodeLive: the shared clocked-word decoder with the SPI bus's
// settings: 8-bit words, the align word 0, and an empty line at each frame
// start.
#include "spi_live.h"

#include "rate_code.h"

namespace veltra::spi {
namespace {

alignas(64) std::uint8_t gBlock[kSamplesPerBlock];
extractor::ClockedDecoder gDecoder;

}  // namespace

std::uint8_t* StreamBlock() {
    return gBlock;
}

void StoreSettings(std::uint32_t rateCode, std::uint32_t msbFirst, std::uint32_t /*edge*/,
                   std::uint8_t /*ssMask*/, std::uint8_t /*sclkMask*/, std::uint8_t /*mosiMask*/,
                   std::uint8_t /*misoMask*/, std::uint8_t mosiEdge, std::uint8_t misoEdge,
                   std::uint8_t ssLevel, std::uint8_t flags) {
    extractor::ClockedSettings s;
    // The rate the pod samples at: 24 MHz for a code outside the table.
    s.sampleRate = samplingRate(rateCode).hz;
    s.msbFirst = msbFirst != 0;
    // The front end's "MOSI Sample" and "MISO Sample" choices: each line on
    // its own edge. Its edge argument is always "rising", whatever the user
    // chose, so it cannot be the sampling edge.
    s.data1Rising = mosiEdge != 0;
    s.data2Rising = misoEdge != 0;
    s.alignWord = 0;
    s.selectLevel = ssLevel;
    s.flags = flags;
    s.wordBits = 8;
    s.frameMark = extractor::ClockedSettings::FrameMark::EmptyLine;
    gDecoder.configure(s);
}

void BeginRun() {
    gDecoder.beginRun();
}

void SPIDecodeLive() {
    gDecoder.decodeBlock(gBlock, kSamplesPerBlock);
}

const extractor::ClockedDecoder& Decoder() {
    return gDecoder;
}

}  // namespace veltra::spi
