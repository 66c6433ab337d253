// The capture data handlers: each completed block of pod bytes is turned
// into channel order, written into the circular SampleBuffer as SampleWords
// and, once the digital and the analog data have reached the same sample,
// handed to the trigger engine.
//
// SampleWord: digital channels in bits 0-15, the CH1 code in bits 16-23 and
// the CH2 code in bits 24-31. Each handler writes only its own bits and
// keeps the others, so the digital and the analog data of one sample meet in
// one word whichever arrives first.
//
// The pure forms work on the given state and tables and only report what the
// block did; the live forms run on the reader threads under the HandlerLock
// and, when the engine reports the capture complete, read the pod's final
// status and clear the running flag.
#pragma once

#include <cstdint>

#include "capture/capture_state.h"
#include "capture/trigger_engine.h"
#include "link/channel_maps.h"

namespace veltra {

// Samples in a block of 65,536 bytes: one byte a sample for 8 digital
// channels or one analog channel, two for 16 digital or two analog channels.
inline constexpr std::uint32_t kCaptureBlockBytes = 65536;

std::uint32_t digitalSamplesPerBlock(std::uint32_t channelFlags);
std::uint32_t analogSamplesPerBlock(std::uint32_t channelFlags);

// The digital capture path: block holds length pod bytes (a whole block).
BlockOutcome captureDigitalBlock(CaptureState& cs, CaptureEngine& e, const ChannelMaps& maps,
                                 const std::uint8_t* block, std::uint32_t length);

// The analog handler's work on length bytes of analog codes, with the
// fix-up of the converter's first codes in the first block of a capture.
BlockOutcome captureAnalogBlock(CaptureState& cs, CaptureEngine& e, const std::uint8_t* block,
                                std::uint32_t length);

// The live capture path of DigitalHandleData (installed with
// setDigitalCapturePath): entered with the running flag 1 and the
// HandlerLock held.
void captureDigitalPath(const std::uint8_t* block, std::uint32_t length);

// AnalogHandleData: returns at once when the running flag is 0, else works
// under the HandlerLock. Nothing in this system feeds it, since no analog
// pod object exists to read the analog blocks from.
void AnalogHandleData(const std::uint8_t* block, std::uint32_t length);

}  // namespace veltra
