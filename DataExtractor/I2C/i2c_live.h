// The live I2C decoder's stream block, shared by the plug-in's glue (the
// worker takes each StreamBuffer into it) and by tests that feed it directly.
#pragma once

#include <cstddef>
#include <cstdint>

namespace veltra::i2c {

// The decoder reads the first 65,536 bytes; the reset fills all of it with
// 0xFF (the idle bus), so it is sized for that fill.
inline constexpr std::size_t kStreamBlockBytes = 131'072;
inline constexpr std::size_t kSamplesPerBlock = 65'536;

std::uint8_t* StreamBlock();

}  // namespace veltra::i2c
