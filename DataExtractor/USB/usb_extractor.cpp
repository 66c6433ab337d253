// The USB plug-in's bus part: the decoder's exports and the worker thread's
// steps around the SampleWindow.
#include "usb_extractor.h"

#include "VeltraUSB.h"
#include "extractor.h"
#include "usb_live_decoder.h"

namespace veltra::usb {
namespace {

// The decoder's text goes to the skeleton's ring and output file. It writes
// a text per packet, hundreds in a block on a busy bus: they are collected
// and reach the ring and the file in one piece at the end of each decode,
// each still taken or refused by the ring on its own (AppendExtractionText).
class CollectedOutput final : public extractor::LiveOutput {
  public:
    void text(const char* s, std::size_t length) override {
        extractor::AppendExtractionText(s, length);
    }
    void rawByte(std::uint8_t byte) override {
        // After the texts before it, which a direct write would overtake.
        extractor::FlushExtractionText();
        extractor::PutExtractionByte(byte);
    }
};

CollectedOutput gOutput;
LiveDecoder gDecoder(gOutput);

void decodeAndFlush() {
    gDecoder.decode();
    extractor::FlushExtractionText();
}

}  // namespace

std::uint8_t* SampleWindow() {
    return gDecoder.window();
}

void PrepareWindow() {
    gDecoder.sampleWindow().fillFirstHalf(0x01);
}

void DecodeBlock() {
    decodeAndFlush();
    gDecoder.sampleWindow().advance();
}

}  // namespace veltra::usb

extern "C" uint8_t* USBDecodeLiveReset(uint8_t fullSpeed, uint8_t showSof, uint8_t decimal,
                                       uint8_t unused5, uint8_t raw, uint8_t unused7,
                                       uint8_t unused8, uint8_t timestamps, uint32_t endpointFilter,
                                       uint32_t addressFilter) {
    veltra::usb::LiveOptions o;
    o.fullSpeed = fullSpeed != 0;
    o.showSof = showSof != 0;
    o.decimal = decimal != 0;
    o.unused5 = unused5;
    o.raw = raw != 0;
    o.unused7 = unused7;
    o.unused8 = unused8;
    o.timestamps = timestamps != 0;
    o.endpointFilter = endpointFilter;
    o.addressFilter = addressFilter;
    veltra::usb::gDecoder.reset(o);
    return nullptr;
}

extern "C" uint8_t* USBDecodeLive(void) {
    veltra::usb::decodeAndFlush();
    return nullptr;
}
