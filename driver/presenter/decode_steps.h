// Decode steps: the bit-level rewrites and byte substitutions that a protocol's
// [DECODE] section applies to every completed packet before it is matched.
#pragma once

#include <cstdint>

#include "presenter/presenter_state.h"

namespace veltra::presenter {

// Runs the protocol's steps in file order over the stream's current packet.
void RunDecodeSteps(int stream);

// Runs one bit-level step (NRZI, MANCHESTER, ADDIN, INVERT, ZBI5, ZBI6) over
// the packet and re-packs it from ring index 0; the excluded entries follow it.
void ApplyBitDecode(int stream, std::uint32_t kind);
// Tries the protocol's substitutions at every position of the packet.
void ApplySubstitutions(int stream);
// 1 when the substitution matched at the position and was applied.
int TrySubstitution(int stream, std::uint32_t position, const Substitution& sub);

}  // namespace veltra::presenter
