#include "link/pod_bus.h"

#include <cstdlib>
#include <mutex>

#include "link/pod_identity.h"
#include "sim/pod/pod_setting.h"
#include "sim/pod/sim_bus.h"
#include "usb/libusb_bus.h"

namespace veltra::link {

namespace {

std::mutex gBusMutex;
std::shared_ptr<usb::Bus> gOverride;

std::shared_ptr<usb::Bus> makeDefaultBus() {
    const char* setting = std::getenv("VELTRA_SIM_POD");
    if (setting) {
        auto bus = std::make_shared<sim::SimBus>();
        sim::PodConfig config;
        config.vendorId = kPodVendorId;
        config.productId = kPodProductId;
        config.releaseNumber = kSimulatedPodRelease;
        config.samples = sim::resolvePodSetting(setting).samples;
        bus->plug(std::move(config));
        return bus;
    }
    // The pod's vendor id marks the devices of its class: the pod, the
    // self-test's devices and other devices of the pod's maker.
    return usb::makeLibusbBus([](std::uint16_t vendor, std::uint16_t) { return vendor == kPodVendorId; });
}

}  // namespace

std::shared_ptr<usb::Bus> podBus() {
    std::lock_guard lock(gBusMutex);
    if (gOverride) return gOverride;
    // Made once: every device object of the process sees the same bus.
    static const std::shared_ptr<usb::Bus> defaultBus = makeDefaultBus();
    return defaultBus;
}

void setPodBus(std::shared_ptr<usb::Bus> bus) {
    std::lock_guard lock(gBusMutex);
    gOverride = std::move(bus);
}

}  // namespace veltra::link
