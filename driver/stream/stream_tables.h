// The RateCode -> RateDivider table and the ClockMode table of the streaming
// starts.
//
// A RateCode is the sample rate in MHz times 10 plus 7 (17 = 1 MHz ... 247 =
// 24 MHz). The pod samples at 48 MHz / (RateDivider + 1); the GO command
// carries the divider.
#pragma once

#include <cstdint>

namespace veltra {

struct RateEntry {
    std::uint32_t rateCode;
    std::uint32_t megahertz;
    std::uint8_t divider;
};

inline constexpr RateEntry kRateTable[] = {
    {17, 1, 47}, {27, 2, 23}, {37, 3, 15}, {47, 4, 11}, {67, 6, 7},
    {87, 8, 5},  {127, 12, 3}, {167, 16, 2}, {247, 24, 1},
};

inline constexpr std::uint32_t kPodClockHz = 48'000'000;

// The table entry of a RateCode, or null for any other code.
const RateEntry* findRate(std::uint32_t rateCode);

// The divider that the GO command carries: any code outside the table runs
// at 24 MHz (divider 1).
std::uint8_t rateDivider(std::uint32_t rateCode);

constexpr std::uint32_t sampleRateHz(std::uint8_t divider) { return kPodClockHz / (divider + 1u); }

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
