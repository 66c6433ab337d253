// The USB plug-in's SampleWindow and worker-thread steps, shared by the
// plug-in's glue and by tests that drive the decoder as the worker does.
#pragma once

#include <cstdint>

namespace veltra::usb {

// The 131,072-byte window: each StreamBuffer is taken into its second half.
std::uint8_t* SampleWindow();

// Before the worker's loop: the first half becomes both lines low.
void PrepareWindow();

// After each block: USBDecodeLive, then the second half moves into the first.
void DecodeBlock();

}  // namespace veltra::usb
