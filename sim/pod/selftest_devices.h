// Device lists for the pod self-test: simulated buses holding the devices
// that the self-test surveys, each device a SimPod with given ids, port speed
// and current alternate setting.
//
//     auto bus = sim::makeSelfTestBus({sim::SelfTestDevice{}, sim::SelfTestDevice{}});
//
// The self-test expects two devices with the self-test's product id, on
// high-speed ports, with the sample endpoint 0x86 in alternate setting 1.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/pod/sim_bus.h"

namespace veltra::sim {

struct SelfTestDevice {
    std::uint16_t vendorId = 0x1209;
    std::uint16_t productId = 0x7E11;  // the self-test's product id
    std::uint16_t releaseNumber = 0x0001;
    bool highSpeed = true;        // maximum packet size 512; false: 64 (full speed)
    std::uint8_t altSetting = 1;  // the setting it is found in
    bool sampleEndpoint = true;   // false: setting 1 has no 0x86
};

// A bus with the devices plugged in, in order, each in its alternate setting.
std::shared_ptr<SimBus> makeSelfTestBus(const std::vector<SelfTestDevice>& devices);

}  // namespace veltra::sim
