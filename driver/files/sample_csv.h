// Lines of the comma-separated sample export.
//
// Each sample becomes "0x%04X, %5.2f, %5.2f" + CR LF: the digital channels
// 0-15 in hexadecimal, then the voltages of the two analog codes,
// (code - 128) x 0.078125 V. An export holds millions of such lines, so they
// are assembled from tables rather than through printf: an analog code has
// only 256 values, whose texts are formatted once by cformat (so the rounding
// is the C library's, " 0.62" for 0.625) and then copied.
#pragma once

#include <cstddef>
#include <cstdint>

namespace veltra::files {

inline constexpr char kCsvHeader[] = "Digital0-F, CH1, CH2\n";
inline constexpr char kCsvLineFormat[] = "0x%04X, %5.2f, %5.2f\r\n";

// Longest line, CR LF included: "0x0000, -10.00, -10.00\r\n".
inline constexpr std::size_t kMaxCsvLine = 24;

// Volts of an 8-bit analog code.
inline double codeToVolts(std::uint32_t code) {
    return (static_cast<double>(code) - 128.0) * 0.078125;
}

// Writes the line of one SampleWord (CR LF included) to out, which has room
// for kMaxCsvLine bytes, and returns its length.
std::size_t formatCsvLine(std::uint32_t sample, char* out);

}  // namespace veltra::files
