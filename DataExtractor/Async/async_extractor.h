// The asynchronous-serial plug-in's decoder and worker-thread steps, shared
// by the plug-in's glue and by tests and benchmarks that drive the decoder as
// the worker does.
#pragma once

#include "async_live_decoder.h"

namespace veltra::async {

// The plug-in's one decoder (its SampleWindow, channel table and queue).
LiveDecoder& Decoder();

// After each block has arrived in the window's second half: AsyncDecodeLive,
// the move of the second half into the first, then the drain of the queue,
// each character as one text line.
void DecodeBlock();

// Prints the queued characters and passes over the other events.
void DrainEvents();

}  // namespace veltra::async
