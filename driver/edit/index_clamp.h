// Index clamping shared by the range edits.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>

namespace veltra::edit {

// An index at or above the limit becomes limit - 1, then a negative one 0.
// The caller makes sure the limit is above 0.
inline std::int64_t clampIndex(std::int64_t i, std::int64_t limit) {
    if (i >= limit) i = limit - 1;
    return i < 0 ? 0 : i;
}

struct Range {
    std::int64_t first;
    std::int64_t last;  // included
};

// Both ends clamped to [0, limit - 1], then ordered.
inline Range clampRange(std::int64_t a, std::int64_t b, std::int64_t limit) {
    a = clampIndex(a, limit);
    b = clampIndex(b, limit);
    if (a > b) std::swap(a, b);
    return {a, b};
}

}  // namespace veltra::edit
