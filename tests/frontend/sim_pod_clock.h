// The whole program's tests check what was decoded, so the simulated pod that
// the driver loads must lose nothing when a busy machine holds the host back:
// they ask the simulator library for pods whose clock waits while no
// transfer is queued. The library is the one the driver loads (the same file
// in the test's folder); it stays loaded, so the driver's bus gets such a pod.
#pragma once

#include <dlfcn.h>

#include <string>

#include "usb/sim_backend_abi.h"

namespace veltra::frontend::testing {

// folder: the test's folder, with its trailing '/'. False when the library
// or its entry is missing.
inline bool simulatedPodsWaitForTheHost(const std::string& folder) {
    const std::string path = folder + usb::kSimBackendLibrary;
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto waits =
        library ? reinterpret_cast<usb::SimPodClockEntry>(::dlsym(library, usb::kSimPodClockEntry))
                : nullptr;
    if (!waits) return false;
    waits(1);
    return true;
}

}  // namespace veltra::frontend::testing
