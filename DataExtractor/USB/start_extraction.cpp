// StartExtraction of the USB plug-in: the skeleton's frame with the header
// line and the live decoder's reset, streaming raw pod bytes at 24 MHz (full
// speed, 2 samples a bit) or 8 MHz (low speed, 5 1/3 samples a bit).
#include "VeltraUSB.h"
#include "extractor.h"
#include "usb_extractor.h"
#include "usb_live_decoder.h"

extern "C" int32_t StartExtraction(uint32_t pod, uint8_t fullSpeed, uint8_t showSof,
                                   uint8_t decimal, uint8_t unused5, uint8_t raw, uint8_t unused7,
                                   uint8_t unused8, uint8_t timestamps, uint32_t endpointFilter,
                                   uint32_t addressFilter) {
    using namespace veltra::extractor;
    const ExtractionLock held;
    if (!PreparePod(held, pod)) return 0;
    WriteExtractionText(fullSpeed ? "FullSpeed\n" : "LowSpeed\n");
    USBDecodeLiveReset(fullSpeed, showSof, decimal, unused5, raw, unused7, unused8, timestamps,
                       endpointFilter, addressFilter);
    BusPart bus;
    bus.rateCode = fullSpeed ? veltra::usb::kFullSpeedRateCode : veltra::usb::kLowSpeedRateCode;
    bus.clockMode = kClockModeRaw;
    bus.streamBlock = veltra::usb::SampleWindow() + veltra::usb::kHalfBytes;
    bus.prepare = veltra::usb::PrepareWindow;
    bus.decodeBlock = veltra::usb::DecodeBlock;
    return StartStreaming(held, bus);
}
