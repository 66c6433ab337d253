#include "text/fixed_format.h"

#include "text/c_format.h"

#include <cmath>
#include <numeric>
#include <cstdint>
#include <cstring>

namespace veltra::text {

int formatFixed6(char* buf, std::size_t size, double value) {
    // (-0.0 passes the comparison but prints with its sign.)
    if (!(value >= 0.0) || std::signbit(value) || value >= 1e12) return cformat(buf, size, "%f", value);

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

int formatFixed(char* buf, std::size_t size, double value, int width, int decimals) {
    static constexpr std::uint64_t kPowers[] = {1,      10,      100,      1'000,      10'000,
                                                100'000, 1'000'000, 10'000'000, 100'000'000};
    // Beyond these the units of the last decimal (or the text) would not fit.
    if (decimals < 0 || decimals > 8 || width > 40 ||
        !(std::fabs(value) < 1e12 && std::fabs(value) * static_cast<double>(kPowers[decimals]) < 1e19))
        return cformat(buf, size, "%*.*f", width, decimals, value);

    const std::uint64_t power = kPowers[decimals];
    const bool negative = std::signbit(value);
    const double magnitude = std::fabs(value);

    // magnitude = mantissa * 2^-shift exactly; times 10^8 it stays below
    // 2^80.
    std::uint64_t units = 0;
    if (magnitude != 0.0) {
        int exponent = 0;
        const double fraction = std::frexp(magnitude, &exponent);
        const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
        const int shift = 53 - exponent;  // at least 13 below 1e12
        using u128 = unsigned __int128;
        const u128 scaled = static_cast<u128>(mantissa) * power;
        if (shift <= 84) {
            const u128 whole = scaled >> shift;
            const u128 rest = scaled - (whole << shift);
            const u128 half = static_cast<u128>(1) << (shift - 1);
            units = static_cast<std::uint64_t>(whole);
            if (rest > half || (rest == half && (units & 1))) ++units;
        }  // else below half a unit: 0
    }

    char text[64];
    char* end = text + sizeof text;
    char* p = end;
    std::uint64_t frac = units % power;
    std::uint64_t whole = units / power;
    if (decimals > 0) {
        for (int i = 0; i < decimals; ++i, frac /= 10) *--p = static_cast<char>('0' + frac % 10);
        *--p = '.';
    }
    do {
        *--p = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole);
    if (negative) *--p = '-';
    while (end - p < width) *--p = ' ';
    const auto length = static_cast<std::size_t>(end - p);
    if (size > 0) {
        const std::size_t n = length < size ? length : size - 1;
        std::memcpy(buf, p, n);
        buf[n] = '\0';
    }
    return static_cast<int>(length);
}

void SampleTimeFormat::setRate(std::int32_t rateHz) {
    rate_ = rateHz;
    seconds_ = ~std::uint64_t{0};
    micros_ = ~std::uint64_t{0};
    sampleLimit_ = 0;
    if (rateHz <= 0) return;
    const auto rate = static_cast<std::uint64_t>(rateHz);
    const std::uint64_t g = std::gcd(std::uint64_t{1'000'000}, rate);
    num_ = 1'000'000 / g;
    den_ = rate / g;
    reciprocal_ = ~std::uint64_t{0} / den_;
    // The double quotient q = sample / rate is within 2^-53 * q of the exact
    // value v, so in millionths within 2^-53 * v. Unless it is a tie, v lies
    // at least 1 / (2 * den_) millionths away from a half, so both round the
    // same way while v * den_ < 2^52. Millionths below limit - 1 keep that
    // (and the reciprocal's quotient exact); the product sample * num_ is
    // then below (limit - 1) * den_ < 2^52, and the sample, below 2^52, is
    // exact as a double too.
    const std::uint64_t limit = (std::uint64_t{1} << 52) / den_;
    const std::uint64_t maxProduct = (limit - 1) * den_;
    sampleLimit_ = (maxProduct + num_ - 1) / num_;
}

std::size_t SampleTimeFormat::slow(char* out, std::int64_t sample) const {
    char text[kRoom + 8];
    const int n = formatFixed6(text, sizeof text, static_cast<double>(sample) / static_cast<double>(rate_));
    const std::size_t length = n < 0 ? 0 : static_cast<std::size_t>(n) < kRoom ? static_cast<std::size_t>(n) : kRoom;
    std::memcpy(out, text, length);
    return length;
}

void SampleTimeFormat::moveTo(std::uint64_t micros) {
    const std::uint64_t seconds = micros / 1'000'000;
    if (seconds != seconds_) {
        char digits[24];
        char* p = digits + sizeof digits;
        std::uint64_t units = seconds;
        do {
            *--p = static_cast<char>('0' + units % 10);
            units /= 10;
        } while (units);
        secondsLength_ = static_cast<std::size_t>(digits + sizeof digits - p);
        std::memcpy(secondsText_, p, secondsLength_);
        seconds_ = seconds;
    }
    auto frac = micros - seconds * 1'000'000;
    digits_ = 0;
    for (int k = 0; k < 6; ++k, frac /= 10) digits_ |= (frac % 10) << (8 * k);
    micros_ = micros;
}

}  // namespace veltra::text
