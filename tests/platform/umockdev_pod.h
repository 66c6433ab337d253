// A simulated pod behind umockdev's emulated kernel, for tests of the libusb
// backend.
//
// The testbed holds one USB device with the pod's ids and descriptors (two
// alternate settings of interface 0; setting 1 with the endpoints the
// simulated pod has). Its device node answers the usbdevfs ioctls that
// libusb makes by handing control transfers and bulk URBs to a SimPod
// through the simulated bus, so libusb and the libusb backend drive the same
// pod model as the simulated backend does.
//
// Needs the process to run under umockdev-wrapper (LD_PRELOAD); make it
// before the libusb bus, whose context enumerates at start.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sim/pod/sim_bus.h"

namespace veltra::test {

inline constexpr std::uint16_t kPodVendor = 0x1209;
inline constexpr std::uint16_t kPodProduct = 0x7E10;

class UmockdevPod {
  public:
    explicit UmockdevPod(sim::PodConfig config);
    ~UmockdevPod();
    UmockdevPod(const UmockdevPod&) = delete;
    UmockdevPod& operator=(const UmockdevPod&) = delete;

    // True when running under umockdev-wrapper (otherwise the testbed
    // cannot take effect and tests should skip).
    static bool available();

    sim::SimPod& pod() { return *pod_; }
    // Takes the device out of the testbed and the pod off its bus: pending
    // URBs complete with ENODEV, and every later ioctl fails with it.
    void unplug();
    // While held, claiming the interface fails with EBUSY, as when another
    // program has the pod open.
    void holdInterfaceElsewhere(bool held);
    // URBs submitted and not yet reaped.
    std::size_t urbsInFlight() const;
    // The most URBs that were in flight at once.
    std::size_t maxUrbsInFlight() const;

    // The pod config of a pod with the ids above and the given release.
    static sim::PodConfig config(std::uint16_t release);

    struct Handler;

  private:
    std::shared_ptr<sim::SimBus> bus_;
    std::shared_ptr<sim::SimPod> pod_;
    std::unique_ptr<Handler> handler_;
};

}  // namespace veltra::test
