// The backend factory: which bus the driver finds its pods on.
//
// With VELTRA_SIM_POD set, a simulated bus holding one pod that streams what
// the variable names. The simulated pod lives in its own library (see
// sim_backend_abi.h), loaded here only then, so a process that talks to a
// real pod never maps it. Otherwise the real USB bus through libusb.
//
// The simulator library is looked for beside the module that holds this code
// (the build tree puts every binary in one folder), then in the plug-in
// folder of an installed tree, as seen from the library folder and from the
// program folder.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "usb/libusb_bus.h"
#include "usb/sim_backend_abi.h"

namespace veltra::usb {

struct BackendBus {
    // Never empty: a simulated bus that could not be made is a bus without
    // devices.
    std::shared_ptr<Bus> bus;
    // Empty when the bus is what was asked for; otherwise, for the user, why
    // it is not (the simulator library is missing, or the setting names no
    // stimulus and the pod sends no samples).
    std::string problem;
    // True when the simulated pod could not be made at all: the bus then
    // has no devices (problem says why).
    bool simulatedPodMissing = false;
};

// The simulated bus for a VELTRA_SIM_POD value, from the simulator library.
BackendBus makeSimulatedBus(std::string_view setting, const SimulatedPodIds& pod);

// The same from the simulator library at that path.
BackendBus loadSimulatedBus(const std::filesystem::path& library, std::string_view setting,
                            const SimulatedPodIds& pod);

// The bus the environment asks for: simulated when VELTRA_SIM_POD is set,
// else libusb with the filter. Each call makes a new bus.
BackendBus makeBackendBus(DeviceFilter realDevices, const SimulatedPodIds& simulatedPod);

}  // namespace veltra::usb
