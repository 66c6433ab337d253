// The CAN plug-in's decoder and worker-thread steps, shared by the plug-in's
// glue and by tests and benchmarks that drive the decoder as the worker does.
#pragma once

#include "can_live_decoder.h"

namespace veltra::can {

// The plug-in's one decoder, writing to the skeleton's ring and file.
LiveDecoder& Decoder();

// After each block has arrived in the window's second half: CANDecodeLive,
// then the move of the second half into the first.
void DecodeBlock();

}  // namespace veltra::can
