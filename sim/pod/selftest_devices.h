// The devices that the pod self-test surveys: simulated pods with given ids,
// port speed and current alternate setting.
//
//     const sim::SelfTestDevice d;
//     auto pod = bus->plug(sim::selfTestPodConfig(d));
//     pod->selectAltSetting(d.altSetting);
//
// The self-test expects two devices with the self-test's product id, on
// high-speed ports, with the sample endpoint 0x86 in alternate setting 1.
#pragma once

#include <cstdint>

#include "sim/pod/sim_pod.h"

namespace veltra::sim {

struct SelfTestDevice {
    std::uint16_t vendorId = 0x1209;
    std::uint16_t productId = 0x7E11;  // the self-test's product id
    std::uint16_t releaseNumber = 0x0001;
    bool highSpeed = true;        // maximum packet size 512; false: 64 (full speed)
    std::uint8_t altSetting = 1;  // the setting it is found in
    bool sampleEndpoint = true;   // false: setting 1 has no 0x86
};

// The pod config of such a device (its setting is selected once plugged in).
PodConfig selfTestPodConfig(const SelfTestDevice& device);

}  // namespace veltra::sim
