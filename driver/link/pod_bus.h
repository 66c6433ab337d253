// The bus on which the driver's device objects find the pod.
//
// By default the bus that the platform's backend factory makes at the first
// use (usb/backend.h): with VELTRA_SIM_POD set, a simulated bus with one pod
// that streams what the variable names; otherwise the real USB bus through
// libusb, restricted to devices with the pod's vendor id. Tests hand in their
// own bus instead.
#pragma once

#include <memory>

#include "usb/usb.h"

namespace veltra::link {

// The bus that new device objects of the driver are made on.
std::shared_ptr<usb::Bus> podBus();

// Replaces the bus for device objects made from now on; none: back to the
// default. Device objects made before keep their bus.
void setPodBus(std::shared_ptr<usb::Bus> bus);

}  // namespace veltra::link
