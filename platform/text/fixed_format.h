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

}  // namespace veltra::text
