// The CAN plug-in's bus part: the decoder's exports and the worker thread's
// steps around the SampleWindow.
#include "can_extractor.h"

#include "VeltraCAN.h"
#include "extractor.h"

namespace veltra::can {
namespace {

// The decoder's text goes to the skeleton's ring and output file.
extractor::SkeletonOutput gOutput;
LiveDecoder gDecoder(gOutput);

}  // namespace

LiveDecoder& Decoder() {
    return gDecoder;
}

void DecodeBlock() {
    gDecoder.decode();
    gDecoder.window().advance();
}

}  // namespace veltra::can

extern "C" uint8_t* CANDecodeLiveReset(uint32_t bitRate, uint8_t showErrors, uint8_t unused4,
                                       uint8_t unused5, uint8_t raw, uint8_t csv, uint8_t spaced,
                                       uint8_t timestamps, uint32_t maxId, uint32_t minId) {
    veltra::can::LiveOptions o;
    o.bitRate = bitRate;
    o.showErrors = showErrors != 0;
    o.unused4 = unused4;
    o.unused5 = unused5;
    o.raw = raw != 0;
    o.csv = csv != 0;
    o.spaced = spaced != 0;
    o.timestamps = timestamps != 0;
    o.maxId = maxId;
    o.minId = minId;
    veltra::can::gDecoder.reset(o);
    return nullptr;
}

extern "C" uint8_t* CANDecodeLive(void) {
    veltra::can::gDecoder.decode();
    return nullptr;
}
