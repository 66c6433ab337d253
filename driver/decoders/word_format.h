// Words of 1 to 32 bits as the clocked decoders print them (DecodeSerial,
// DecodeI2S): hexadecimal with as many digits as the width needs, or signed
// decimal, each followed by its separator.
//
// The digit count is one of eight fixed forms picked by the width; no format
// is ever built from a caller's number, and a width outside 1 to 32 is
// refused before anything is decoded (it would ask for digit counts and
// shifts that do not exist).
#pragma once

#include <cstddef>
#include <cstdint>

#include "decoders/number_text.h"

namespace veltra::decode {

inline bool ValidWordWidth(std::uint32_t width) {
    return width >= 1 && width <= 32;
}

// The low width bits (all 32 for a width of 32). Width 1 to 32.
inline std::uint32_t WordMask(std::uint32_t width) {
    return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u;
}

// Writes "Word width %u is not 1 to 32" into the caller's error text (room for
// kErrorTextSize characters; nothing when null).
void WordWidthError(char* errorText, std::uint32_t width);

// "%0NX" and the separator, N = 1 + (width - 1) / 4 of the value masked to
// the width. Returns the length written (at most 9).
inline std::size_t FormatHexWord(char* text, std::uint32_t value, std::uint32_t width,
                                 char separator) {
    // The masked value never needs more digits than the width gives.
    char* p = PutHex(text, value & WordMask(width), static_cast<int>(1 + ((width - 1) >> 2)));
    *p++ = separator;
    return static_cast<std::size_t>(p - text);
}

// "%d" and the separator. Returns the length written (at most 12).
inline std::size_t FormatSignedWord(char* text, std::int32_t value, char separator) {
    char* p = text;
    if (value < 0) *p++ = '-';
    // Through the unsigned magnitude, so that INT32_MIN needs no special case.
    const std::uint32_t magnitude =
        value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    p = PutDecimal(p, magnitude, 0);
    *p++ = separator;
    return static_cast<std::size_t>(p - text);
}

}  // namespace veltra::decode
