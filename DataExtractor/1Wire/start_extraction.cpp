// StartExtraction of the 1-Wire plug-in: the skeleton's frame with the
// 1-Wire decoder's settings, streaming at the caller's rate and clock mode.
#include "Veltra1Wire.h"
#include "extractor.h"
#include "onewire_live.h"

extern "C" int32_t StartExtraction(uint32_t rateCode, uint32_t pod, uint32_t clockMode,
                                   uint8_t dataMask, uint8_t /*unused5*/, uint8_t timestamps) {
    using namespace veltra::extractor;
    const ExtractionLock held;
    if (!PreparePod(held, pod)) return 0;
    // The mask names a raw pod bit; an external clock mode streams in
    // channel order.
    veltra::onewire::Reset(
        veltra::onewire::SettingsFor(rateCode, StreamMask(dataMask, clockMode), timestamps));
    BusPart bus;
    bus.rateCode = rateCode;
    bus.clockMode = clockMode;
    bus.streamBlock = veltra::onewire::StreamBlock();
    bus.decodeBlock = veltra::onewire::OneWireDecodeLive;
    return StartStreaming(held, bus);
}
