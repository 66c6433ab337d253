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

namespace veltra::decode {

inline bool ValidWordWidth(std::uint32_t width) { return width >= 1 && width <= 32; }

// The low width bits (all 32 for a width of 32). Width 1 to 32.
inline std::uint32_t WordMask(std::uint32_t width) { return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u; }

// Writes "Word width %u is not 1 to 32" into the caller's error text (room for
// kErrorTextSize characters; nothing when null).
void WordWidthError(char* errorText, std::uint32_t width);

// "%0NX" and the separator, N = 1 + (width - 1) / 4 of the value masked to
// the width. Returns the length written (at most 9).
inline std::size_t FormatHexWord(char* text, std::uint32_t value, std::uint32_t width, char separator) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const std::uint32_t digits = 1 + ((width - 1) >> 2);
    value &= WordMask(width);
    for (std::uint32_t k = 0; k < digits; ++k) text[k] = kHex[(value >> (4 * (digits - 1 - k))) & 0xF];
    text[digits] = separator;
    return digits + 1;
}

// "%d" and the separator. Returns the length written (at most 12).
inline std::size_t FormatSignedWord(char* text, std::int32_t value, char separator) {
    char digits[11];
    std::size_t n = 0;
    // Through the unsigned magnitude, so that INT32_MIN needs no special case.
    std::uint32_t magnitude = value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    std::size_t length = 0;
    if (value < 0) text[length++] = '-';
    while (n > 0) text[length++] = digits[--n];
    text[length++] = separator;
    return length;
}

}  // namespace veltra::decode
