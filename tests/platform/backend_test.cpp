// The backend factory's simulated pod: loaded from the simulator library that
// the build puts beside this test, used across the library boundary, and the
// failures that leave a bus without devices.
#include "usb/backend.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>

namespace {

using namespace veltra::usb;

// Vendor, product and release ids asked of the simulated pod; the first test reads each one back
// from the opened device.
constexpr SimulatedPodIds kIds{0x1209, 0x7E10, 0x0321};

// Folder of the running test binary, found through the /proc/self/exe link. The case without the
// entry looks there for the driver library.
std::filesystem::path binFolder() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

// A known stimulus name must give an empty problem text and a pod that is not missing.
// makeDevice(true) hands back a device that is already open, as the isOpen check shows.
TEST(SimulatedBackend, NamedStimulusGivesOnePodWithTheAskedIdsThatAnswersTransfers) {
    const BackendBus made = makeSimulatedBus("i2c", kIds);
    EXPECT_TRUE(made.problem.empty()) << made.problem;
    EXPECT_FALSE(made.simulatedPodMissing);
    ASSERT_NE(made.bus, nullptr);
    auto dev = made.bus->makeDevice(true);
    ASSERT_EQ(dev->deviceCount(), 1u);
    ASSERT_TRUE(dev->isOpen());
    EXPECT_EQ(dev->vendorId(), kIds.vendorId);
    EXPECT_EQ(dev->productId(), kIds.productId);
    EXPECT_EQ(dev->releaseNumber(), kIds.releaseNumber);

    // 8051 memory written through the loader request and read back: the
    // library's objects and this side's transfer code agree on every layout.
    ControlEndpoint* ep = dev->controlEndpoint();
    ASSERT_NE(ep, nullptr);
    std::array<std::uint8_t, 4> out{0xDE, 0xAD, 0xBE, 0xEF};
    // Request 0xA0 with value 0x0100 and direction 0 writes the four bytes at address 0x0100. len
    // carries the byte count in and the count moved out.
    ep->setup.request = 0xA0;
    ep->setup.value = 0x0100;
    ep->setup.direction = 0;
    std::uint32_t len = out.size();
    ASSERT_TRUE(ep->transfer(out.data(), len));
    std::array<std::uint8_t, 4> in{};
    // Same request and address with direction 1 reads. All four bytes must come back, equal to
    // what was written.
    ep->setup.direction = 1;
    len = in.size();
    ASSERT_TRUE(ep->transfer(in.data(), len));
    EXPECT_EQ(len, in.size());
    EXPECT_EQ(in, out);
}

// An unknown stimulus name is not a load failure. The pod still comes up with one device, and
// problem quotes the setting in its VELTRA_SIM_POD form.
TEST(SimulatedBackend, SettingThatNamesNothingStillGivesAPodAndSaysWhy) {
    const BackendBus made = makeSimulatedBus("no-such-bus", kIds);
    EXPECT_FALSE(made.simulatedPodMissing);
    EXPECT_NE(made.problem.find("VELTRA_SIM_POD=\"no-such-bus\" is no known stimulus"),
              std::string::npos)
        << made.problem;
    EXPECT_EQ(made.bus->makeDevice(false)->deviceCount(), 1u);
}

// One failure case: its test-name suffix, a function that prepares a library file in a temporary
// folder and returns its path, and a fragment that the problem text must contain.
struct BadLibrary {
    const char* name;
    std::filesystem::path (*path)(const std::filesystem::path& temp);
    const char* says;
};

class SimulatedBackendFailure : public ::testing::TestWithParam<BadLibrary> {};

TEST_P(SimulatedBackendFailure, LeavesABusWithoutDevicesAndAReason) {
    // The folder name carries the process id, so concurrent runs get separate files. It is removed
    // right after loading and before the checks, so only what loadSimulatedBus kept can be seen.
    const std::filesystem::path temp =
        std::filesystem::temp_directory_path() / ("veltra-backend-" + std::to_string(::getpid()));
    std::filesystem::create_directories(temp);
    const BackendBus made = loadSimulatedBus(GetParam().path(temp), "i2c", kIds);
    std::filesystem::remove_all(temp);
    // Even when loading fails, a bus comes back. Its devices count zero, refuse open(0) and have
    // no control endpoint.
    EXPECT_TRUE(made.simulatedPodMissing);
    EXPECT_NE(made.problem.find(GetParam().says), std::string::npos) << made.problem;
    ASSERT_NE(made.bus, nullptr);
    auto dev = made.bus->makeDevice(true);
    EXPECT_EQ(dev->deviceCount(), 0u);
    EXPECT_FALSE(dev->open(0));
    EXPECT_EQ(dev->controlEndpoint(), nullptr);
}

// Path of a file that is never created, so the loader finds nothing there.
std::filesystem::path missingFile(const std::filesystem::path& dir) {
    return dir / "libveltra-sim.so";
}

// Plain text under the library's name: the file exists but cannot be loaded as a library.
std::filesystem::path textFile(const std::filesystem::path& dir) {
    std::ofstream(dir / "libveltra-sim.so") << "not an ELF file";
    return dir / "libveltra-sim.so";
}

// A real library, but without the entry: as a file of another build would be.
std::filesystem::path driverLibrary(const std::filesystem::path&) {
    return binFolder() / "libveltra.so";
}

// The last argument names each instantiated case after its name field.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimulatedBackendFailure,
    ::testing::Values(BadLibrary{"Missing", missingFile, "cannot load the simulated pod"},
                      BadLibrary{"NotALibrary", textFile, "cannot load the simulated pod"},
                      BadLibrary{"WithoutTheEntry", driverLibrary,
                                 "is not the simulated pod of this build"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
