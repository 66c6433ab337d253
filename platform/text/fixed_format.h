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

#include <cstddef>
#include <cstdint>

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
// whole seconds repeat from one stamp to the next and are kept as text.
class SampleTimeFormat {
public:
    // Room that format() needs: any int64 / int32 quotient fits.
    static constexpr std::size_t kRoom = 48;

    explicit SampleTimeFormat(std::int32_t rateHz = 1) { setRate(rateHz); }
    void setRate(std::int32_t rateHz);

    // Writes "%f" of double(sample) / double(rate) at out (kRoom bytes, not
    // terminated) and returns its length.
    std::size_t format(char* out, std::int64_t sample);

private:
    std::size_t slow(char* out, std::int64_t sample) const;

    std::int32_t rate_ = 1;
    bool exact_ = false;          // the integer path applies to this rate
    std::uint64_t num_ = 1;       // 10^6 / gcd(10^6, rate)
    std::uint64_t den_ = 1;       // rate / gcd(10^6, rate)
    std::uint64_t maxSample_ = 0; // sample * num_ stays within 64 bits
    std::uint64_t limit_ = 0;     // millionths below which rounding is safe
    std::uint64_t seconds_ = ~std::uint64_t{0};  // whose text is in secondsText_
    char secondsText_[24] = {};
    std::size_t secondsLength_ = 0;
};

}  // namespace veltra::text
