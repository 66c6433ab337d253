// GetAllSignals' reading of the analog channels. No analog channel is ever
// captured in this system (capture_control.h), so it never has a mean code
// to report: both voltages read kNoVoltage.
#pragma once

#include <cstdint>

namespace veltra {

// What GetAllSignals reports for a voltage it did not measure.
inline constexpr std::int32_t kNoVoltage = INT32_MIN;

}  // namespace veltra
