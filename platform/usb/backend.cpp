/*
 * Chooses the driver's bus: libusb, or, when the simulator variable is set, a bus from a simulator
 * library loaded by dlopen and built through its entry point. Candidate paths are the configured
 * folders taken relative to the binary holding this code, and the first that exists is loaded.
 * Every failure yields a bus without devices plus a reason, instead of an error.
 */
#include "usb/backend.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace veltra::usb {

namespace {

// A bus without devices: what a simulated pod that could not be made leaves.
class NoDevice final : public Device {
  public:
    std::uint32_t deviceCount() override { return 0; }
    bool open(std::uint8_t) override { return false; }
    void close() override {}
    bool isOpen() const override { return false; }
    std::uint32_t endpointCount() override { return 0; }
    std::uint8_t altSetting() override { return 0; }
    bool selectAltSetting(std::uint8_t) override { return false; }
    Endpoint* endpoint(std::uint8_t) override { return nullptr; }
};

class NoDeviceBus final : public Bus {
  public:
    std::unique_ptr<Device> makeDevice(bool) override { return std::make_unique<NoDevice>(); }
};

// Sets simulatedPodMissing, so callers can tell this empty bus from one that was made but has no
// pods.
BackendBus missingPod(std::string why) {
    return {std::make_shared<NoDeviceBus>(), std::move(why), true};
}

// The folder of the binary (library or program) that this code is linked
// into; empty when the loader cannot say.
std::filesystem::path ownFolder() {
    Dl_info info{};
    // dladdr on a function of this file names the binary this code is linked into, not necessarily
    // the running program.
    if (::dladdr(reinterpret_cast<void*>(&makeSimulatedBus), &info) == 0 || !info.dli_fname)
        return {};
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::canonical(info.dli_fname, ec);
    return ec ? std::filesystem::path{} : self.parent_path();
}

// Where the simulator library may be, nearest first. VELTRA_SIM_BACKEND_DIRS
// lists folders relative to ownFolder(), separated by ':'.
std::vector<std::filesystem::path> libraryCandidates() {
    std::vector<std::filesystem::path> out;
    const std::filesystem::path base = ownFolder();
    if (base.empty()) return out;
    const std::string dirs = VELTRA_SIM_BACKEND_DIRS;
    std::size_t from = 0;
    // The loop runs once more after the last ':', so the last entry gets a path even when empty;
    // e.g. "a:b" yields a then b, and an empty list yields the library beside the binary.
    while (from <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', from), dirs.size());
        out.push_back(
            (base / dirs.substr(from, end - from) / kSimBackendLibrary).lexically_normal());
        from = end + 1;
    }
    return out;
}

}  // namespace

BackendBus loadSimulatedBus(const std::filesystem::path& library, std::string_view setting,
                            const SimulatedPodIds& pod) {
    // Never closed: the bus's objects run the library's code to the end.
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        return missingPod("cannot load the simulated pod (" +
                          std::string(why ? why : library.string()) + ")");
    }
    auto entry = reinterpret_cast<SimBackendEntry>(::dlsym(handle, kSimBackendEntry));
    SimBackendResult result;
    // The entry must report the version this build expects and fill in a bus; anything else is
    // treated like a library that is not the simulator.
    if (!entry ||
        entry(SimBackendRequest{std::string(setting), pod}, result) != kSimBackendVersion ||
        !result.bus)
        return missingPod("the library " + library.string() +
                          " is not the simulated pod of this build");
    return {std::move(result.bus), std::move(result.problem)};
}

BackendBus makeSimulatedBus(std::string_view setting, const SimulatedPodIds& pod) {
    std::string tried;
    for (const std::filesystem::path& path : libraryCandidates()) {
        std::error_code ec;
        // A candidate that exists but fails to load ends the search; later candidates are not
        // tried.
        if (std::filesystem::exists(path, ec)) return loadSimulatedBus(path, setting, pod);
        tried += (tried.empty() ? "" : ", ") + path.string();
    }
    return missingPod("cannot find the simulated pod " + std::string(kSimBackendLibrary) +
                      " (looked for " + tried + ")");
}

BackendBus makeBackendBus(DeviceFilter realDevices, const SimulatedPodIds& simulatedPod) {
    // Being set at all selects the simulator; the value is passed on as the setting.
    if (const char* setting = std::getenv(kSimPodVariable))
        return makeSimulatedBus(setting, simulatedPod);
    return {makeLibusbBus(std::move(realDevices)), {}};
}

}  // namespace veltra::usb
