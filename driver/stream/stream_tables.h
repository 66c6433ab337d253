// The RateDivider of the GO command and the ClockMode table of the streaming
// starts. The RateCode table itself (codes, rates, dividers) is the one in
// protocols/rate_code.h, which the plug-ins and the front end read too.
#pragma once

#include <cstdint>

#include "rate_code.h"

namespace veltra {

// The divider that the GO command carries: the code's own, and 1 (24 MHz)
// for a code outside the table (samplingRate, rate_code.h).
std::uint8_t rateDivider(std::uint32_t rateCode);

constexpr std::uint32_t sampleRateHz(std::uint8_t divider) {
    return kPodClockHz / (divider + 1u);
}

// Which reader thread serves a clock mode.
enum class StreamReader {
    Digital,   // StreamProcDigital: raw 65,536-byte blocks
    External,  // ExtStreamProc: blocks in channel order, as long as each transfer
};

struct ClockModeEntry {
    std::uint32_t clockMode;
    bool captureImage;   // true: the capture image (8 or 16 channels); false: clock-mode image N
    bool stopNeedsStop;  // StopStream sends the STOP command
    StreamReader reader;
};

inline constexpr ClockModeEntry kClockModeTable[] = {
    {1, false, true, StreamReader::External}, {2, true, false, StreamReader::Digital},
    {4, false, true, StreamReader::External}, {5, false, true, StreamReader::External},
    {6, false, true, StreamReader::External}, {7, false, true, StreamReader::External},
    {8, false, true, StreamReader::External}, {9, false, true, StreamReader::External},
};

// The entry of a clock mode, or null for 3 and values outside 1..9.
const ClockModeEntry* findClockMode(std::uint32_t clockMode);

}  // namespace veltra
