#include "link/pod_bus.h"

#include <cstdio>
#include <mutex>

#include "link/pod_identity.h"
#include "usb/backend.h"

namespace veltra::link {

namespace {

std::mutex gBusMutex;
std::shared_ptr<usb::Bus> gOverride;

std::shared_ptr<usb::Bus> makeDefaultBus() {
    // The pod's vendor id marks the devices of its class: the pod, the
    // self-test's devices and other devices of the pod's maker.
    auto belongs = [](std::uint16_t vendor, std::uint16_t) { return vendor == kPodVendorId; };
    usb::BackendBus made =
        usb::makeBackendBus(belongs, {kPodVendorId, kPodProductId, kSimulatedPodRelease});
    // A setting that names nothing still gives a pod, one that stays silent,
    // and a simulated pod that could not be made gives none: either would
    // look like a fault of the program without a word on why.
    if (!made.problem.empty()) std::fprintf(stderr, "libveltra: %s\n", made.problem.c_str());
    return std::move(made.bus);
}

}  // namespace

std::shared_ptr<usb::Bus> podBus() {
    std::lock_guard lock(gBusMutex);
    if (gOverride) return gOverride;
    // Made at the first use, once: every device object of the process sees
    // the same bus, and a process that never looks for a pod never starts
    // libusb.
    static const std::shared_ptr<usb::Bus> defaultBus = makeDefaultBus();
    return defaultBus;
}

void setPodBus(std::shared_ptr<usb::Bus> bus) {
    std::lock_guard lock(gBusMutex);
    gOverride = std::move(bus);
}

}  // namespace veltra::link
