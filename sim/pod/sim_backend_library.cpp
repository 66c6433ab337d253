// The entry of the simulator library (libveltra-sim.so) that the platform's
// backend factory loads when VELTRA_SIM_POD is set: one simulated pod on a
// simulated bus, streaming what the setting names.
#include <type_traits>

#include "sim/pod/pod_setting.h"
#include "sim/pod/sim_bus.h"
#include "usb/sim_backend_abi.h"

extern "C" __attribute__((visibility("default"))) std::uint32_t veltraMakeSimulatedBus(
    const veltra::usb::SimBackendRequest& request, veltra::usb::SimBackendResult& result) {
    using namespace veltra;
    sim::PodSetting setting = sim::resolvePodSetting(request.setting);
    sim::PodConfig config;
    config.vendorId = request.pod.vendorId;
    config.productId = request.pod.productId;
    config.releaseNumber = request.pod.releaseNumber;
    config.samples = std::move(setting.samples);
    auto bus = std::make_shared<sim::SimBus>();
    bus->plug(std::move(config));
    result.bus = std::move(bus);
    result.problem = std::move(setting.error);
    return usb::kSimBackendVersion;
}

// The factory looks the entry up by name; a mismatch fails the build here.
static_assert(std::is_same_v<decltype(&veltraMakeSimulatedBus), veltra::usb::SimBackendEntry>);
