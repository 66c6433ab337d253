// The turn of the circular SampleBuffer at the end of a capture, so that its
// oldest sample (BufferStart) comes first.
#pragma once

#include <cstdint>

#include "capture/capture_state.h"

namespace veltra {

// The rotation moves blocks of this many samples.
inline constexpr std::uint32_t kRotationBlock = 32768;

// Rotates the whole blocks of buffer (words long: the buffer that the
// capture of cs wrote) in place so that the block holding BufferStart
// becomes block 0, with one spare block of kRotationBlock words and no second
// buffer: each cycle of the block permutation is followed through the spare.
// TriggerIndex keeps naming the same sample; BufferStart becomes 0 and the
// write index the end of the whole blocks. Nothing changes while BufferStart
// is 0.
void RotateBuffer(CaptureState& cs, std::uint32_t* buffer, std::uint32_t words);

}  // namespace veltra
