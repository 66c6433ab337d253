// StartExtraction of the SPI plug-in: the skeleton's frame with the SPI
// decoder's settings, streaming the raw pod bytes at the caller's rate.
#include "VeltraSPI.h"
#include "extractor.h"
#include "spi_live.h"

namespace {

// The SPI and synchronous-serial plug-ins take no pod number.
constexpr std::uint32_t kPod = 1234;

}  // namespace

extern "C" int32_t StartExtraction(uint32_t rateCode, uint32_t msbFirst, uint32_t edge,
                                   uint8_t ssMask, uint8_t sclkMask, uint8_t mosiMask,
                                   uint8_t misoMask, uint8_t mosiEdge, uint8_t misoEdge,
                                   uint8_t ssLevel, uint8_t flags) {
    using namespace veltra::extractor;
    const ExtractionLock held;
    if (!PreparePod(held, kPod)) return 0;
    veltra::spi::StoreSettings(rateCode, msbFirst, edge, ssMask, sclkMask, mosiMask, misoMask,
                               mosiEdge, misoEdge, ssLevel, flags);
    BusPart bus;
    bus.rateCode = rateCode;
    bus.clockMode = kClockModeRaw;
    bus.streamBlock = veltra::spi::StreamBlock();
    bus.prepare = veltra::spi::BeginRun;
    bus.decodeBlock = veltra::spi::SPIDecodeLive;
    return StartStreaming(held, bus);
}
