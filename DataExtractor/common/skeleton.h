// Pieces that the skeleton's own files share; bus parts use extractor.h.
#pragma once

#include <cstdint>

namespace veltra::extractor {

// Reports and clears the text ring's overflow flag.
bool TakeRingOverflow();

// Where the next text byte goes (0 to size - 1); for inspection.
std::uint32_t RingWriteIndex();

// The ring's room once pending more bytes have been put in (0 when they
// would not fit). Producer side only.
std::uint32_t RingRoomAfter(std::uint32_t pending);

}  // namespace veltra::extractor
