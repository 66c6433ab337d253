// The GpifWaveform table: the 20 GPIF waveform records that the generator
// start command carries, and how a start chooses one.
//
// A record is the FX2's 32-byte waveform descriptor: bytes 0-7 the length or
// branch of states 0-7, bytes 8-15 their opcodes, bytes 16-23 their outputs,
// bytes 24-31 their logic functions. The pod plays one sample per pass of
// the record's loop: states 5 and 6 (two 48 MHz clocks) at 24 MHz, states 4,
// 5 and 6 at the other rates, which is why bytes 4 and 5 of an other-rates
// record are patched from the RateCode before it is sent. A code outside the
// RateCode table plays at 16 MHz (generatorRate, rate_code.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace veltra::generator {

using GpifRecord = std::array<std::uint8_t, 32>;

inline constexpr std::size_t kGpifRecordCount = 20;
// Clock options 0 to 4 (clock AND 0x7F).
inline constexpr std::uint8_t kMaxClockOption = 4;
inline constexpr std::uint32_t kTopRateCode = 247;  // 24 MHz

// The table as stored in the driver.
extern const std::array<GpifRecord, kGpifRecordCount> GpifWaveform;

// Record number for a start: 24 MHz with clock bit 7 set: c; other rates with
// bit 7 set: 5 + c; 24 MHz with bit 7 clear: 10 + c; other rates with bit 7
// clear: 15 + c. None for a clock option above 4.
std::optional<std::size_t> gpifRecordIndex(std::uint32_t rateCode, std::uint8_t clock);

// The record a start sends: the chosen one, with bytes 4 and 5 replaced by
// the rate's state lengths for the other-rates group. None for a clock
// option above 4.
std::optional<GpifRecord> gpifRecordFor(std::uint32_t rateCode, std::uint8_t clock);

}  // namespace veltra::generator
