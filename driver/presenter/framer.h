// The packet framer: where packets begin and end in a stream.
#pragma once

#include <cstdint>

namespace veltra::presenter {

// Scans the stream's unscanned entries one at a time: the start condition
// while no packet is open, the end condition while one is. Returns 1 when a
// packet is complete ([packetStart, write) of the ring; entries excluded from
// it stand right after it and are counted in the framer's excluded count),
// 0 when every entry was scanned without completing one.
int FindPacket(int stream);

// Sample gap in microseconds, truncated toward zero to a signed 32-bit number.
// A rate of 0 has no microseconds: the result is then 0 and `valid` false.
std::int32_t SamplesToMicroseconds(std::int32_t count, std::int32_t rate, bool& valid);

}  // namespace veltra::presenter
