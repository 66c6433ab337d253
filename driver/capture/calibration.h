// The calibration of the analog codes of a captured buffer.
//
// The pod's EEPROM keeps four words, each a fixed-point number with 24
// fraction bits: the gain (volts per code) of CH1 at address 96 and of CH2 at
// 100, the offset (a code) of CH1 at 104 and of CH2 at 108. CalibrateScope
// takes them as values times 2^20 and maps every raw code through a table to
// a calibrated code on the SampleWord scale (128 is 0 V, 0.078125 V a code).
#pragma once

#include <cstdint>

namespace veltra {

inline constexpr std::uint32_t kCalibrationGain1Address = 96;
inline constexpr std::uint32_t kCalibrationGain2Address = 100;
inline constexpr std::uint32_t kCalibrationOffset1Address = 104;
inline constexpr std::uint32_t kCalibrationOffset2Address = 108;

// The words that leave every code as it is: offset 128, gain 0.078125 V.
inline constexpr std::uint32_t kIdentityOffsetWord = 128u << 24;
inline constexpr std::uint32_t kIdentityGainWord = 1310720;  // 0.078125 * 2^24

// A calibration word (24 fraction bits) as CalibrateScope's argument (20).
constexpr std::uint32_t calibrationArgument(std::uint32_t word) {
    return word >> 4;
}

struct CalibrationTable {
    std::uint8_t ch1[256] = {};
    std::uint8_t ch2[256] = {};
    std::uint32_t position = 0;  // next sample of the pass
    std::uint8_t pass = 1;       // 1: the next call begins a pass
};

extern CalibrationTable gCalibration;

// Milliseconds on a clock whose change ends a slice of CalibrateScope.
using CalibrationClock = std::uint32_t (*)();
// Tests make the clock tick at will; null restores the system's tick.
void setCalibrationClock(CalibrationClock clock);

// One slice of CalibrateScope on the words words of buf: -1 when the pass
// goes on at the next call, 0 when it is done.
std::int32_t calibrateSlice(std::uint32_t* buf, std::uint32_t words, CalibrationTable& t,
                            std::uint32_t off1, std::uint32_t gain1, std::uint32_t off2,
                            std::uint32_t gain2);

// Reads the four words from the pod's EEPROM (each read loads the EEPROM
// access image) and runs CalibrateScope's slices over buf (the buffer that
// the capture wrote, words long) until they are done. A word whose read
// fails is taken as the identity word, so a pod that cannot be asked leaves
// the codes as they are.
void calibrateFromEeprom(std::uint32_t* buf, std::uint32_t words);

}  // namespace veltra
