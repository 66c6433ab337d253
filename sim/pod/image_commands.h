// The command and status bytes that the built-in images share
// (driver/firmware/pod.c), for the behaviours of image_behaviours.h and
// generator_behaviour.h only.
#pragma once

#include <cstdint>

namespace veltra::sim::image_commands {

inline constexpr std::uint8_t kCmdGo = 0x01;
inline constexpr std::uint8_t kCmdStop = 0x00;
inline constexpr std::uint8_t kStatusActive = 0x01;  // sampling or generating
inline constexpr std::uint8_t kStatusGaps = 0x02;    // gaps since the start
inline constexpr double kInterfaceClockHz = 48e6;

// STOP {0x00, 0x01} on EP1 OUT.
inline bool isStop(const std::uint8_t* data, std::uint32_t len) {
    return len == 2 && data[0] == kCmdStop && data[1] == 0x01;
}

}  // namespace veltra::sim::image_commands
