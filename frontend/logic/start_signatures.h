// The exact type of each plug-in's StartExtraction, as the front end calls it
// (the plug-in headers declare the same types; the tests compare them).
#pragma once

#include <cstdint>

namespace veltra::frontend {

using Start1Wire = std::int32_t(std::uint32_t, std::uint32_t, std::uint32_t, std::uint8_t,
                                std::uint8_t, std::uint8_t);
using StartAsync = std::int32_t(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                std::uint8_t, std::uint8_t, std::uint8_t);
using StartCAN = std::int32_t(std::uint32_t, std::uint32_t, std::uint8_t, std::uint8_t,
                              std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t,
                              std::uint32_t, std::uint32_t);
// I2C and SMBus share it.
using StartI2C = std::int32_t(std::uint32_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t,
                              std::uint8_t, std::uint8_t, std::uint8_t, std::uint32_t,
                              std::uint32_t);
using StartI2S = std::int32_t(std::uint32_t, std::uint32_t, std::uint32_t, std::uint8_t,
                              std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t,
                              std::uint8_t);
using StartSerial = std::int32_t(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                 std::uint8_t, std::uint8_t, std::uint8_t);
using StartSPI = std::int32_t(std::uint32_t, std::uint32_t, std::uint32_t, std::uint8_t,
                              std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t,
                              std::uint8_t, std::uint8_t);
using StartUSB = std::int32_t(std::uint32_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t,
                              std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint32_t,
                              std::uint32_t);

}  // namespace veltra::frontend
