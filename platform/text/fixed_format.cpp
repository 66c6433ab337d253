#include "text/fixed_format.h"

#include "text/c_format.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace veltra::text {

int formatFixed6(char* buf, std::size_t size, double value) {
    if (!(value >= 0.0) || value >= 1e12) return cformat(buf, size, "%f", value);

    // value = mantissa * 2^-shift exactly, with a 53-bit mantissa; below
    // 10^12 the millionths fit in 64 bits.
    int exponent = 0;
    const double fraction = std::frexp(value, &exponent);
    const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    const int shift = 53 - exponent;  // at least 13 below 1e12

    // Millionths, rounded to nearest with ties to even on the exact value.
    using u128 = unsigned __int128;
    const u128 scaled = static_cast<u128>(mantissa) * 1'000'000u;  // below 2^73
    std::uint64_t micros = 0;
    if (shift <= 80) {
        const u128 whole = scaled >> shift;
        const u128 rest = scaled - (whole << shift);
        const u128 half = static_cast<u128>(1) << (shift - 1);
        micros = static_cast<std::uint64_t>(whole);
        if (rest > half || (rest == half && (micros & 1))) ++micros;
    }  // else below half a millionth: 0

    char text[48];
    char* end = text + sizeof text;
    char* p = end;
    std::uint64_t frac = micros % 1'000'000;
    std::uint64_t units = micros / 1'000'000;
    for (int i = 0; i < 6; ++i, frac /= 10) *--p = static_cast<char>('0' + frac % 10);
    *--p = '.';
    do {
        *--p = static_cast<char>('0' + units % 10);
        units /= 10;
    } while (units);
    const auto length = static_cast<std::size_t>(end - p);
    if (size > 0) {
        const std::size_t n = length < size ? length : size - 1;
        std::memcpy(buf, p, n);
        buf[n] = '\0';
    }
    return static_cast<int>(length);
}

}  // namespace veltra::text
