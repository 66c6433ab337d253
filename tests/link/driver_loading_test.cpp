// The shipped driver as a program loads it: loading libveltra.so makes no
// bus, and the simulated pod's library is mapped only when the first
// enumeration asks for the bus that VELTRA_SIM_POD names.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>

namespace {

std::string besideTest(const char* file) {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / file).string();
}

bool isLoaded(const std::string& path) {
    void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) ::dlclose(h);
    return h != nullptr;
}

TEST(DriverLoading, TheSimulatedPodIsLoadedAtTheFirstEnumerationNotWithTheDriver) {
    ::setenv("VELTRA_SIM_POD", "sequence", 1);
    const std::string simulator = besideTest("libveltra-sim.so");
    ASSERT_TRUE(std::filesystem::exists(simulator));
    ASSERT_FALSE(isLoaded(simulator));

    void* driver = ::dlopen(besideTest("libveltra.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(driver, nullptr) << ::dlerror();
    EXPECT_FALSE(isLoaded(simulator)) << "the driver maps the simulator at load";

    using Enumerate = std::int32_t (*)(std::uint32_t*);
    auto enumerate = reinterpret_cast<Enumerate>(::dlsym(driver, "EnumerateKQPods"));
    ASSERT_NE(enumerate, nullptr);
    std::uint32_t ids[255] = {};
    EXPECT_EQ(enumerate(ids), 1);
    EXPECT_EQ(ids[0], 0x0100u);
    EXPECT_TRUE(isLoaded(simulator));
    ::unsetenv("VELTRA_SIM_POD");
}

}  // namespace
