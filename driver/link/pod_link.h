// The driver's device objects and the pod link state shared with the other
// families (firmware, streaming, capture, generator, counting, signals).
#pragma once

#include <cstdint>
#include <memory>

#include "usb/usb.h"

namespace veltra {

// The enumeration object, made when the library is loaded (device 0 opened
// when present). Only counts and inspects devices; never carries data.
extern usb::Device* USBDeviceEnum;
// The pod object: made by the first OpenKQPod, deleted by ClosePod.
extern usb::Device* USBDeviceDigital;
// The analog pod object. Nothing makes one, so it stays absent; code that
// only adjusts it skips it then.
extern usb::Device* USBDeviceAnalog;

// 1 when the driver's last control transfer succeeded, 0 when it failed.
extern std::uint32_t LastControlStatus;
// The remapped signal address last given to the pod (0 at load).
extern std::uint32_t LastSignalAddress;

// The time-out of the raw bulk transfers, in ms.
inline constexpr std::uint32_t kRawBulkTimeoutMs = 1000;

// A vendor control transfer on dev's control endpoint (target device):
// direction 0 writes len bytes from buf, 1 reads up to len bytes into buf.
// Records the outcome in LastControlStatus and returns it (false without a
// device or control endpoint, for len above 65,535, and for a null buf with
// len above 0: nothing is sent then).
bool vendorControl(usb::Device* dev, std::uint8_t direction, std::uint8_t request, std::uint16_t value,
                   std::uint16_t index, std::uint8_t* buf, std::uint32_t len);

// True when dev has a device open whose ids are the pod's.
bool isPod(const usb::Device& dev);

// Returns the pod link to its state at library load, on the given bus (none:
// the default bus): the pod objects are deleted, the enumeration object is
// made again, the channel tables, transfer buffers and the two words above
// are zero. For tests; no worker thread may run.
void reloadPodLink(std::shared_ptr<usb::Bus> bus);

}  // namespace veltra
