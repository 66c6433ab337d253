// StartExtraction of the asynchronous-serial plug-in: the skeleton's frame
// with the channel table, a stream rate chosen by the baud rate, and the
// decoder's reset.
#include <bit>

#include "VeltraAsync.h"
#include "async_extractor.h"
#include "extractor.h"

namespace {

void decodeBlock() {
    veltra::async::DecodeBlock();
}

}  // namespace

extern "C" int32_t StartExtraction(uint32_t pod, uint32_t baud, uint32_t dataBits, uint32_t parity,
                                   uint8_t channelMask, uint8_t msbFirst, uint8_t stopCode) {
    using namespace veltra::async;
    using namespace veltra::extractor;
    const AsyncFormat format{baud, dataBits, parity, stopCode};
    const AsyncRate rate = RateForBaud(baud);
    // A format that the decoder cannot follow within its window and event
    // list starts nothing.
    const unsigned lines = static_cast<unsigned>(std::popcount(channelMask));
    if (!BaudFollowed(baud) || !FormatFits(format, rate.sampleRate, lines)) return 0;
    const ExtractionLock held;
    if (!PreparePod(held, pod)) return 0;

    LiveDecoder& d = Decoder();
    const unsigned count = d.setChannels(channelMask, format, msbFirst != 0);
    AsyncDecodeLiveReset(count, rate.sampleRate);

    BusPart bus;
    bus.rateCode = rate.rateCode;
    bus.clockMode = kClockModeRaw;
    bus.streamBlock = d.window().secondHalf();
    bus.decodeBlock = decodeBlock;
    return StartStreaming(held, bus);
}
