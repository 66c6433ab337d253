// StartExtraction of the synchronous-serial plug-in: the skeleton's frame
// with the decoder's settings, streaming the raw pod bytes at the caller's
// rate.
#include "VeltraSerial.h"
#include "extractor.h"
#include "serial_live.h"

namespace {

// The SPI and synchronous-serial plug-ins take no pod number.
constexpr std::uint32_t kPod = 1234;

}  // namespace

extern "C" int32_t StartExtraction(uint32_t rateCode, uint32_t msbFirst, uint32_t clockEdge,
                                   uint32_t alignWord, uint8_t selectLevel, uint8_t flags,
                                   uint8_t wordBits) {
    using namespace veltra::extractor;
    // A word of 0 or more than 32 bits has no meaning (and would shift a
    // 32-bit word by 32 or more): refused before anything starts.
    if (!veltra::serial::ValidWordBits(wordBits)) return 0;
    const ExtractionLock held;
    if (!PreparePod(held, kPod)) return 0;
    veltra::serial::StoreSettings(rateCode, msbFirst, clockEdge, alignWord, selectLevel, flags,
                                  wordBits);
    BusPart bus;
    bus.rateCode = rateCode;
    bus.clockMode = kClockModeRaw;
    bus.streamBlock = veltra::serial::StreamBlock();
    bus.prepare = veltra::serial::BeginRun;
    bus.decodeBlock = veltra::serial::SerialDecodeLive;
    return StartStreaming(held, bus);
}
