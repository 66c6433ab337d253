// StartExtraction of the I2S plug-in: the skeleton's frame with the I2S
// decoder's settings, streaming at the caller's rate and clock mode.
#include "VeltraI2S.h"
#include "extractor.h"
#include "i2s_live.h"

extern "C" int32_t StartExtraction(uint32_t rateCode, uint32_t pod, uint32_t clockMode,
                                   uint8_t wsMask, uint8_t clockMask, uint8_t dataMask,
                                   uint8_t /*unused7*/, uint8_t bytesPerChannel, uint8_t mode,
                                   uint8_t msbFirst) {
    using namespace veltra::extractor;
    const ExtractionLock held;
    if (!PreparePod(held, pod)) return 0;
    // The masks name raw pod bits; an external clock mode streams in channel
    // order.
    veltra::i2s::StoreSettings(rateCode, StreamMask(wsMask, clockMode),
                               StreamMask(clockMask, clockMode), StreamMask(dataMask, clockMode),
                               bytesPerChannel, mode, msbFirst);
    BusPart bus;
    bus.rateCode = rateCode;
    bus.clockMode = clockMode;
    bus.streamBlock = veltra::i2s::StreamBlock();
    bus.prepare = veltra::i2s::BeginRun;
    bus.decodeBlock = veltra::i2s::I2SDecodeLive;
    return StartStreaming(held, bus);
}
