// "%f" of a number, fast.
//
// The live extractors stamp every decoded item with its time in seconds,
// printed with "%f", on the worker thread that must keep up with the pod;
// vsnprintf takes a few hundred nanoseconds for that. formatFixed6 gives the
// same text as cformat(buf, size, "%f", value) (the exact binary value
// rounded to six decimals, ties to even, '.' as the decimal point) by integer
// arithmetic, and falls back to cformat for what it does not cover (negative
// values, values of 10^12 and above, NaN and infinities).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace veltra::text {

// Writes the text into buf (always terminated when size > 0) and returns the
// length of the full text, as snprintf does.
int formatFixed6(char* buf, std::size_t size, double value);

// The same for "%*.*f" with a field width and 0 to 8 decimals: the exact
// value rounded (ties to even), a '-' for negative values (also when they
// round to zero, as printf does), right-aligned with blanks in the width.
// The offline decoders' time texts ("%5.1f", "%8.4f", "%11.7f") use it.
// Values of 10^12 and above in magnitude, NaN and infinities, and other
// decimal counts go to cformat.
int formatFixed(char* buf, std::size_t size, double value, int width, int decimals);

// "%f" of the time stamp of a sample: the sample number and the rate in Hz
// converted to double and divided, printed with "%f". The extractors stamp
// every line this way, so the common case is done without floating point:
// the exact quotient sample * 10^6 / rate is rounded to whole millionths in
// integers, which gives the same digits as rounding the double quotient
// unless the exact value lies so near a half millionth that the double's own
// rounding error could cross it (an exact tie, or sample times far beyond a
// day of streaming at odd rates); those few go through formatFixed6. The
// last text is kept: stamps close together mostly repeat it or count its
// last digits up, and the whole seconds are kept as text too.
class SampleTimeFormat {
    static_assert(std::endian::native == std::endian::little,
                  "the decimals are stored as a little-endian word");

  public:
    // Room that format() needs: any int64 / int32 quotient fits.
    static constexpr std::size_t kRoom = 48;

    explicit SampleTimeFormat(std::int32_t rateHz = 1) { setRate(rateHz); }
    void setRate(std::int32_t rateHz);

    // Writes "%f" of double(sample) / double(rate) at out (kRoom bytes, not
    // terminated) and returns its length. Inline: the extractors call it for
    // every line they write.
    std::size_t format(char* out, std::int64_t sample) {
        const auto unsignedSample = static_cast<std::uint64_t>(sample);  // negatives become large
        if (unsignedSample >= sampleLimit_) return slow(out, sample);
        const std::uint64_t product = unsignedSample * num_;
        // product / den_ without a division: the reciprocal is less than one
        // below 2^64 / den_, so for a product below 2^52 the estimate is the
        // quotient or one less.
        using u128 = unsigned __int128;
        std::uint64_t micros =
            static_cast<std::uint64_t>((static_cast<u128>(product) * reciprocal_) >> 64);
        std::uint64_t rest = product - micros * den_;
        if (rest >= den_) ++micros, rest -= den_;
        if (2 * rest == den_) return slow(out, sample);  // a tie: the double decides
        if (2 * rest > den_) ++micros;
        if (micros != micros_ && !countUp(micros)) moveTo(micros);
        // Fixed-size copies (the room allows them); only the text's length
        // counts. The decimals: '.', then the digits most significant first.
        std::memcpy(out, secondsText_, sizeof secondsText_);
        const std::uint64_t decimals = (__builtin_bswap64(digits_ | kAsciiZeros) >> 8) | '.';
        std::memcpy(out + secondsLength_, &decimals, sizeof decimals);
        return secondsLength_ + 7;
    }

  private:
    std::size_t slow(char* out, std::int64_t sample) const;
    // Makes micros_ a number of millionths, and its texts follow.
    void moveTo(std::uint64_t micros);
    // The same for a few millionths on (stamps close together), where the
    // whole seconds stay: the step is added to the last decimal with every
    // byte biased by 246, so that a digit that passes 9 carries into the
    // next byte; the bytes that did not carry (their top bit still set) lose
    // the bias again. False where it does not apply.
    bool countUp(std::uint64_t micros) {
        if (micros < micros_ || micros - micros_ >= 10) return false;
        constexpr std::uint64_t kBias = 0xF6F6F6F6F6F6;  // 256 - 10 in each decimal's byte
        const std::uint64_t sum = digits_ + kBias + (micros - micros_);
        if ((sum >> 48) != 0) return false;  // a carry into the whole seconds
        digits_ = sum - ((sum >> 7) & 0x010101010101) * 0xF6;
        micros_ = micros;
        return true;
    }

    // The six decimals of micros_ as one number, a digit (0 to 9) to a byte,
    // the last decimal in the lowest byte: a small step on is added with the
    // carries done in all bytes at once, and the text comes out with one
    // byte swap.
    static constexpr std::uint64_t kAsciiZeros = 0x303030303030;

    std::int32_t rate_ = 1;
    std::uint64_t num_ = 1;                      // 10^6 / gcd(10^6, rate)
    std::uint64_t den_ = 1;                      // rate / gcd(10^6, rate)
    std::uint64_t sampleLimit_ = 0;              // samples below it take the integer path
    std::uint64_t reciprocal_ = 1;               // floor((2^64 - 1) / den_)
    std::uint64_t micros_ = ~std::uint64_t{0};   // the last stamp, in millionths
    std::uint64_t digits_ = 0;                   // its decimals, as above
    std::uint64_t seconds_ = ~std::uint64_t{0};  // its whole seconds
    char secondsText_[24] = {};                  // and their digits
    std::size_t secondsLength_ = 0;
};

}  // namespace veltra::text
