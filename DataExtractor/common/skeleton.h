// Pieces that the skeleton's own files share; bus parts use extractor.h.
#pragma once

#include <cstdint>

namespace veltra::extractor {

// Reports and clears the text ring's overflow flag.
bool TakeRingOverflow();

// Where the next text byte goes (0 to size - 1); for inspection.
std::uint32_t RingWriteIndex();

}  // namespace veltra::extractor
