#include "text/fixed_format.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>

#include "text/c_format.h"

namespace veltra::text {

namespace {

// The exact binary value of magnitude (not negative, below 10^12) in units
// of 1 / power (power at most 10^8), rounded to nearest with ties to even.
// magnitude = mantissa * 2^-shift exactly, with a 53-bit mantissa; times
// 10^8 it stays below 2^80, so a shift beyond 84 leaves less than half a
// unit. Inline: formatFixed6 calls it with a constant power.
inline std::uint64_t roundedUnits(double magnitude, std::uint64_t power) {
    int exponent = 0;
    const double fraction = std::frexp(magnitude, &exponent);
    const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    const int shift = 53 - exponent;  // at least 13 below 1e12
    if (shift > 84) return 0;
    using u128 = unsigned __int128;
    const u128 scaled = static_cast<u128>(mantissa) * power;
    const u128 whole = scaled >> shift;
    const u128 rest = scaled - (whole << shift);
    const u128 half = static_cast<u128>(1) << (shift - 1);
    auto units = static_cast<std::uint64_t>(whole);
    if (rest > half || (rest == half && (units & 1))) ++units;
    return units;
}

// Writes the decimal digits of value to end back from end; returns where
// they begin.
inline char* putDigits(char* end, std::uint64_t value) {
    do {
        *--end = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    return end;
}

// The digits of units / power with the given number of decimals (power =
// 10^decimals), written back from end; returns where they begin.
inline char* putFixed(char* end, std::uint64_t units, std::uint64_t power, int decimals) {
    char* p = end;
    if (decimals > 0) {
        std::uint64_t frac = units % power;
        for (int i = 0; i < decimals; ++i, frac /= 10) *--p = static_cast<char>('0' + frac % 10);
        *--p = '.';
    }
    return putDigits(p, units / power);
}

// Copies the text [p, end) into buf as snprintf would (cut to size - 1 and
// terminated when size > 0) and returns its full length.
int copyOut(char* buf, std::size_t size, const char* p, const char* end) {
    const auto length = static_cast<std::size_t>(end - p);
    if (size > 0) {
        const std::size_t n = length < size ? length : size - 1;
        std::memcpy(buf, p, n);
        buf[n] = '\0';
    }
    return static_cast<int>(length);
}

}  // namespace

int formatFixed6(char* buf, std::size_t size, double value) {
    // (-0.0 passes the comparison but prints with its sign.)
    if (!(value >= 0.0) || std::signbit(value) || value >= 1e12)
        return cformat(buf, size, "%f", value);
    char text[48];
    char* const end = text + sizeof text;
    return copyOut(buf, size, putFixed(end, roundedUnits(value, 1'000'000), 1'000'000, 6), end);
}

int formatFixed(char* buf, std::size_t size, double value, int width, int decimals) {
    static constexpr std::uint64_t kPowers[] = {1,       10,        100,        1'000,      10'000,
                                                100'000, 1'000'000, 10'000'000, 100'000'000};
    // Beyond these the units of the last decimal (or the text) would not fit.
    if (decimals < 0 || decimals > 8 || width > 40 ||
        !(std::fabs(value) < 1e12 &&
          std::fabs(value) * static_cast<double>(kPowers[decimals]) < 1e19))
        return cformat(buf, size, "%*.*f", width, decimals, value);

    const std::uint64_t power = kPowers[decimals];
    char text[64];
    char* const end = text + sizeof text;
    char* p = putFixed(end, roundedUnits(std::fabs(value), power), power, decimals);
    if (std::signbit(value)) *--p = '-';
    while (end - p < width) *--p = ' ';
    return copyOut(buf, size, p, end);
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
    const int n =
        formatFixed6(text, sizeof text, static_cast<double>(sample) / static_cast<double>(rate_));
    const std::size_t length = n < 0                                 ? 0
                               : static_cast<std::size_t>(n) < kRoom ? static_cast<std::size_t>(n)
                                                                     : kRoom;
    std::memcpy(out, text, length);
    return length;
}

void SampleTimeFormat::moveTo(std::uint64_t micros) {
    const std::uint64_t seconds = micros / 1'000'000;
    if (seconds != seconds_) {
        char digits[24];
        const char* p = putDigits(digits + sizeof digits, seconds);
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
