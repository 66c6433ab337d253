// The plug-in libraries as the front end loads them: each exports exactly its
// functions with C linkage, and two loaded plug-ins keep separate skeleton
// state (hidden visibility, no symbol interposition between them).
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Library {
    explicit Library(const char* name) {
        const std::string path = std::string(VELTRA_PLUGIN_DIR) + "/lib" + name + ".so";
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    ~Library() {
        if (handle) dlclose(handle);
    }
    template <typename F>
    F* get(const char* symbol) const {
        return reinterpret_cast<F*>(dlsym(handle, symbol));
    }
    void* handle = nullptr;
};

struct Plugin {
    const char* name;
    std::vector<const char*> busExports;  // beside StartExtraction and the skeleton's
};

class PluginLibrary : public ::testing::TestWithParam<Plugin> {};

TEST_P(PluginLibrary, ExportsItsFunctionsAndNothingOfTheSkeletonInside) {
    Library lib(GetParam().name);
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    std::vector<const char*> names = {"StartExtraction",       "StopExtraction",        "GetNextData",
                                      "ExtractionBufferCount", "ExtractionBufferLeft",  "ExtractBufferOverflow",
                                      "OpenVeltraFile",        "WriteDataToVeltraFile", "CloseVeltraFile"};
    names.insert(names.end(), GetParam().busExports.begin(), GetParam().busExports.end());
    for (const char* name : names) EXPECT_NE(lib.get<void>(name), nullptr) << name;
    for (const char* name : {"PutExtractionData", "WriteExtractionText", "TakeRingOverflow",
                             "_ZN6veltra9extractor17PutExtractionDataEPKvj"}) {
        EXPECT_EQ(lib.get<void>(name), nullptr) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Plugins, PluginLibrary,
    ::testing::Values(Plugin{"VeltraI2C", {"I2CDecodeLive", "I2CDecodeLiveReset"}},
                      Plugin{"VeltraSMBus", {"I2CDecodeLive", "I2CDecodeLiveReset"}},
                      Plugin{"VeltraAsync", {"AsyncDecodeLive", "AsyncDecodeLiveReset", "ReadNextEvent"}},
                      Plugin{"VeltraCAN", {"CANDecodeLive", "CANDecodeLiveReset"}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(PluginLibraries, TwoLoadedPluginsKeepTheirOwnState) {
    Library i2c("VeltraI2C"), smbus("VeltraSMBus");
    ASSERT_NE(i2c.handle, nullptr);
    ASSERT_NE(smbus.handle, nullptr);
    using Open = int32_t(const char*);
    using Close = int32_t();
    using Count = uint32_t();
    const std::string path = ::testing::TempDir() + "plugins_" + std::to_string(::getpid()) + ".txt";
    ASSERT_EQ(i2c.get<Open>("OpenVeltraFile")(path.c_str()), 1);
    EXPECT_EQ(smbus.get<Close>("CloseVeltraFile")(), 0);  // SMBus has no file open
    EXPECT_EQ(i2c.get<Close>("CloseVeltraFile")(), 1);
    EXPECT_NE(i2c.get<Count>("ExtractionBufferCount"), smbus.get<Count>("ExtractionBufferCount"));
    std::remove(path.c_str());
}

}  // namespace
