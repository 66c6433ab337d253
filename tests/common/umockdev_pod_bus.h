// Simulated pods behind umockdev's emulated kernel, for tests of the libusb
// backend.
//
// Each pod plugged in becomes a USB device of the testbed (bus 1, the next
// free port) with the pod's ids and descriptors: two alternate settings of
// interface 0, setting 1 with the pod's endpoints at its packet size (512:
// high speed, 64: full speed). Its device node answers the usbdevfs ioctls
// that libusb makes by handing control transfers and bulk URBs to the pod
// through the simulated bus, so libusb and the libusb backend drive the same
// pod model as the simulated backend does. Plugging and unplugging send the
// uevents through which libusb learns of it.
//
// Needs the process to run under umockdev-wrapper (LD_PRELOAD); see
// available(). One at a time per process, and its libusb bus with it: let
// every holder of bus() go before the next one is made (libusb watches the
// testbed of the first context for uevents).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "test_pod_bus.h"
#include "usb/libusb_bus.h"

namespace veltra::test {

class UmockdevPodBus final : public TestPodBus {
  public:
    // filter: which of the testbed's devices the libusb bus counts (none:
    // every device plugged in).
    explicit UmockdevPodBus(usb::DeviceFilter filter = {});
    ~UmockdevPodBus() override;
    UmockdevPodBus(const UmockdevPodBus&) = delete;
    UmockdevPodBus& operator=(const UmockdevPodBus&) = delete;

    // True when running under umockdev-wrapper (otherwise the testbed
    // cannot take effect and tests should skip).
    static bool available();

    std::shared_ptr<sim::SimPod> plug(sim::PodConfig config) override;
    // Also while streaming: URBs pending on the device complete with ENODEV,
    // and every later ioctl on it fails with it.
    void unplug(const std::shared_ptr<sim::SimPod>& pod) override;
    // The libusb backend's bus over the testbed.
    std::shared_ptr<usb::Bus> bus() override { return bus_; }
    std::string misuse() const override;

    // The kernel's side of one plugged pod's device.
    // While held, claiming the interface fails with EBUSY, as when another
    // program has the device open.
    void holdInterfaceElsewhere(const sim::SimPod& pod, bool held);
    // URBs submitted and not yet reaped.
    std::size_t urbsInFlight(const sim::SimPod& pod) const;
    // The most URBs that were in flight at once.
    std::size_t maxUrbsInFlight(const sim::SimPod& pod) const;

    struct Node;

  private:
    Node& node(const sim::SimPod& pod) const;
    // Waits until the libusb bus counts what the testbed holds.
    void awaitCount() const;

    struct Testbed;
    std::unique_ptr<Testbed> testbed_;
    usb::DeviceFilter filter_;
    std::vector<std::unique_ptr<Node>> nodes_;  // in the order plugged, unplugged ones too
    std::shared_ptr<usb::Bus> bus_;
};

}  // namespace veltra::test
