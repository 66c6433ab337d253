// GetAllSignals' reading of the analog channels: the mean code of one
// channel over a capture, as a voltage in hundredths of a volt.
#pragma once

#include <cstdint>

namespace veltra {

// What GetAllSignals reports for a voltage it did not measure.
inline constexpr std::int32_t kNoVoltage = INT32_MIN;

// The mean of the codes in bits shift to shift + 7 of samples[0 .. n-1]
// (n above 0), as (mean - 128) x 0.078125 V in hundredths of a volt,
// truncated toward zero.
std::int32_t meanVoltageHundredths(const std::uint32_t* samples, std::uint32_t n, int shift);

}  // namespace veltra
