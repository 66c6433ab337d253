/*
 * Defines storage for the two shared decode variables, both starting at zero.
 */
#include "decoders/decode_state.h"

namespace veltra {

std::int32_t DecodeSampleRate = 0;
std::uint32_t DecodeTextOffset = 0;

}  // namespace veltra
