// StartExtraction of the CAN plug-in: the skeleton's frame with the decoder's
// reset (which writes the header), streaming at 8 MHz.
#include "VeltraCAN.h"
#include "can_extractor.h"
#include "extractor.h"

namespace {

void decodeBlock() {
    veltra::can::DecodeBlock();
}

}  // namespace

extern "C" int32_t StartExtraction(uint32_t pod, uint32_t bitRate, uint8_t showErrors,
                                   uint8_t unused4, uint8_t unused5, uint8_t raw, uint8_t csv,
                                   uint8_t spaced, uint8_t timestamps, uint32_t maxId,
                                   uint32_t minId) {
    using namespace veltra::extractor;
    // A bit rate without a usable bit time at 8 MHz starts nothing.
    if (!veltra::can::BitRateUsable(bitRate)) return 0;
    const ExtractionLock held;
    if (!PreparePod(held, pod)) return 0;
    CANDecodeLiveReset(bitRate, showErrors, unused4, unused5, raw, csv, spaced, timestamps, maxId,
                       minId);
    BusPart bus;
    bus.rateCode = veltra::can::kRateCode;
    bus.clockMode = kClockModeRaw;
    bus.streamBlock = veltra::can::Decoder().window().secondHalf();
    bus.decodeBlock = decodeBlock;
    return StartStreaming(held, bus);
}
