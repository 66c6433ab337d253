// Decoded values as text, fast: the same bytes as printf's "%0*X" and "%*u"
// (no locale is involved in either), without its format parsing.
//
// The parallel decoder prints a word for every sample in its unclocked mode,
// and the SPI decoders a word for every few clock edges; vsnprintf would cost
// more than the rest of the decoding together.
#pragma once

#include <cstddef>
#include <cstdint>

namespace veltra::decode {

// Room for the longest value text: ten decimal digits of a 32-bit value or
// eight hexadecimal ones.
inline constexpr std::size_t kMaxNumberText = 10;

// "%0*X" of value with at least `digits` digits (1 to 8), upper-case; writes
// at p and returns the end of the text.
inline char* PutHex(char* p, std::uint32_t value, int digits) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    int n = 1;
    while (n < 8 && (value >> (4 * n)) != 0) ++n;
    if (n < digits) n = digits;
    for (int k = n - 1; k >= 0; --k) *p++ = kHex[(value >> (4 * k)) & 0xF];
    return p;
}

// "%*u" of value: right-aligned in at least `width` places (blanks before
// it); returns the end of the text.
inline char* PutDecimal(char* p, std::uint32_t value, int width) {
    char digits[kMaxNumberText];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int k = n; k < width; ++k) *p++ = ' ';
    while (n > 0) *p++ = digits[--n];
    return p;
}

}  // namespace veltra::decode
