// The conversion of a computed number to a 32-bit field, as the presenter and
// the decoders' time columns make it.
#pragma once

#include <cmath>
#include <cstdint>

namespace veltra::presenter {

// The low 32 bits of d truncated toward zero (0 for NaN and infinities).
inline std::uint32_t TruncateToLow32(double d) {
    if (!std::isfinite(d)) return 0;
    double m = std::fmod(std::trunc(d), 4294967296.0);
    if (m < 0) m += 4294967296.0;
    return static_cast<std::uint32_t>(m);
}

inline std::int32_t TruncateToInt32(double d) {
    return static_cast<std::int32_t>(TruncateToLow32(d));
}

}  // namespace veltra::presenter
