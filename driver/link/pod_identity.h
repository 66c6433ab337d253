// The pod's USB identity and the endpoints its images serve. The driver takes
// a device for a pod when both its vendor id and its product id equal these;
// the self-test looks for its own product id instead.
#pragma once

#include <cstdint>

namespace veltra {

inline constexpr std::uint16_t kPodVendorId = 0x1209;
inline constexpr std::uint16_t kPodProductId = 0x7E10;
inline constexpr std::uint16_t kSelfTestProductId = 0x7E11;

// The release number of the simulated pod that VELTRA_SIM_POD puts on the bus.
inline constexpr std::uint16_t kSimulatedPodRelease = 0x0100;

inline constexpr std::uint8_t kCommandEndpoint = 0x01;  // EP1 OUT: GO and STOP
inline constexpr std::uint8_t kStatusEndpoint = 0x81;   // EP1 IN: status bytes, hello included
inline constexpr std::uint8_t kSampleEndpoint = 0x86;   // EP6 IN: sample blocks

}  // namespace veltra
