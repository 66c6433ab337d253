// The USB layer on libusb-1.0, for a real pod.
//
// The bus counts the devices that the filter accepts, in libusb's device
// order. Device objects of the process that open the same device share one
// libusb handle with interface 0 claimed, so the alternate setting is the
// device's, as on the wire. Transfers use libusb's asynchronous API with no
// libusb time-out of their own (the layer's waits and aborts bound them); a
// thread of the bus handles libusb's events and runs the completions.
//
// When libusb cannot start (no USB in the machine or the container), the
// bus has no devices.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "usb/usb.h"

namespace veltra::usb {

using DeviceFilter = std::function<bool(std::uint16_t vendorId, std::uint16_t productId)>;

// The priority of the bus's events thread. Time-critical for a real pod (see
// usb.h, Delivery). Normal only where libusb's descriptors are always ready
// and its events thread never sleeps, as behind umockdev's emulated device
// nodes: at real-time priority it would take a core from everything else.
enum class EventsPriority : std::uint8_t { TimeCritical, Normal };

std::shared_ptr<Bus> makeLibusbBus(DeviceFilter belongs,
                                   EventsPriority events = EventsPriority::TimeCritical);

}  // namespace veltra::usb
