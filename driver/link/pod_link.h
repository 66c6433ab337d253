// The driver's device objects and the pod link state shared with the other
// families (firmware, streaming, capture, generator, counting, signals).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "usb/usb.h"

namespace veltra {

// The device objects of the pod link, all owned here. Each is made on the
// bus of link/pod_bus.h when first needed.
struct PodLinkDevices {
    // The enumeration object, made by the first EnumerateKQPods (device 0
    // opened when present). Only counts and inspects devices; never carries
    // data.
    std::unique_ptr<usb::Device> enumeration;
    // The pod object: made by the first OpenKQPod, deleted by ClosePod.
    std::unique_ptr<usb::Device> digital;
    // The analog pod object. Nothing makes one, so it stays absent; code that
    // only adjusts it skips it then.
    std::unique_ptr<usb::Device> analog;
};

extern PodLinkDevices gPodLink;

// One of gPodLink's device objects under the name the driver's code uses. It
// reads like a pointer (null while the object does not exist) and owns
// nothing, so it can never dangle or be deleted twice.
class DeviceView {
  public:
    using Slot = std::unique_ptr<usb::Device> PodLinkDevices::*;
    explicit constexpr DeviceView(Slot slot) : slot_(slot) {}
    usb::Device* get() const { return (gPodLink.*slot_).get(); }
    operator usb::Device*() const { return get(); }
    usb::Device* operator->() const { return get(); }

  private:
    Slot slot_;
};

inline constexpr DeviceView USBDeviceEnum{&PodLinkDevices::enumeration};

// The enumeration object, made on the bus at its first use (the bus, and so
// libusb, comes to life then rather than when the library is loaded).
usb::Device* enumerationObject();
inline constexpr DeviceView USBDeviceDigital{&PodLinkDevices::digital};
inline constexpr DeviceView USBDeviceAnalog{&PodLinkDevices::analog};

// 1 when the driver's last control transfer succeeded, 0 when it failed.
extern std::uint32_t LastControlStatus;
// The remapped signal address last given to the pod (0 at load).
extern std::uint32_t LastSignalAddress;

// True while the program the pod object last received is one of the sampling
// images (capture, no-digital, analog, clock modes): it streams samples on
// EP 0x86 and answers no signal request, and an activity's stop leaves it
// sampling. Set by each download to the pod object; false at load and after a
// failed download or one of a caller's file.
extern std::atomic<bool> PodStreamsSamples;

// The time-out of the raw bulk transfers, in ms.
inline constexpr std::uint32_t kRawBulkTimeoutMs = 1000;

// A vendor control transfer on dev's control endpoint (target device):
// direction 0 writes len bytes from buf, 1 reads up to len bytes into buf.
// Records the outcome in LastControlStatus and returns it (false without a
// device or control endpoint, for len above 65,535, and for a null buf with
// len above 0: nothing is sent then).
bool vendorControl(usb::Device* dev, std::uint8_t direction, std::uint8_t request,
                   std::uint16_t value, std::uint16_t index, std::uint8_t* buf, std::uint32_t len);

// True when dev has a device open whose ids are the pod's.
bool isPod(const usb::Device& dev);

// Returns the pod link to its state at library load, on the given bus (none:
// the default bus): every device object is deleted (the next enumeration
// makes the enumeration object again), the channel tables, transfer buffers
// and the words above are zero. For tests; no worker thread may run.
void reloadPodLink(std::shared_ptr<usb::Bus> bus);

}  // namespace veltra
