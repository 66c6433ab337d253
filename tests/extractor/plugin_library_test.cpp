// The plug-in libraries as the front end loads them: each exports exactly its
// functions with C linkage, and two loaded plug-ins keep separate skeleton
// state (hidden visibility, no symbol interposition between them).
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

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

class PluginLibrary : public ::testing::TestWithParam<const char*> {};

TEST_P(PluginLibrary, ExportsItsFunctionsAndNothingOfTheSkeletonInside) {
    Library lib(GetParam());
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    for (const char* name : {"StartExtraction", "StopExtraction", "GetNextData", "ExtractionBufferCount",
                             "ExtractionBufferLeft", "ExtractBufferOverflow", "OpenVeltraFile",
                             "WriteDataToVeltraFile", "CloseVeltraFile", "I2CDecodeLive", "I2CDecodeLiveReset"}) {
        EXPECT_NE(lib.get<void>(name), nullptr) << name;
    }
    for (const char* name : {"PutExtractionData", "WriteExtractionText", "TakeRingOverflow",
                             "_ZN6veltra9extractor17PutExtractionDataEPKvj"}) {
        EXPECT_EQ(lib.get<void>(name), nullptr) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(I2CAndSMBus, PluginLibrary, ::testing::Values("VeltraI2C", "VeltraSMBus"),
                         [](const auto& p) { return std::string(p.param); });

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
