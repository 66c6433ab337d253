// StartExtraction of the I2C and SMBus plug-ins: the skeleton's frame with the
// I2C decoder's reset, streaming at 16 MHz.
#include "VeltraI2C.h"
#include "extractor.h"
#include "i2c_live.h"
#include "rate_code.h"

namespace {

// The 16 MHz rate code is used twice: once to set the stream's rate, and once (through rateHz) as
// the time-stamp divisor passed to the reset, so time stamps match the stream.
constexpr std::uint32_t kRateCode = veltra::rateCodeOf(16'000'000);

// The worker's step for each block: it decodes the 65,536 samples in the I2C stream block.
void decodeBlock() {
    I2CDecodeLive();
}

}  // namespace

extern "C" int32_t StartExtraction(uint32_t pod, uint8_t showNack, uint8_t decimal, uint8_t unused4,
                                   uint8_t raw, uint8_t csv, uint8_t unused7, uint8_t timestamps,
                                   uint32_t sdaMask, uint32_t sclMask) {
    using namespace veltra::extractor;
    const ExtractionLock held;
    // If no pod can be prepared, nothing is reset or streamed and 0 is returned.
    if (!PreparePod(held, pod)) return 0;
    // The reset runs before StartStreaming so that the block already holds 0xFF (an idle bus) and
    // the decoder is idle when streaming starts.
    I2CDecodeLiveReset(veltra::rateHz(kRateCode), showNack, decimal, unused4, raw, csv, unused7,
                       timestamps, sdaMask, sclMask);
    BusPart bus;
    bus.rateCode = kRateCode;
    bus.clockMode = kClockModeRaw;
    bus.streamBlock = veltra::i2c::StreamBlock();
    bus.decodeBlock = decodeBlock;
    return StartStreaming(held, bus);
}
