// The plug-in libraries as the front end loads them: each exports exactly its
// functions with C linkage, and two loaded plug-ins keep separate skeleton
// state (hidden visibility, no symbol interposition between them).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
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
    std::vector<const char*> names = {
        "StartExtraction",      "StopExtraction",        "GetNextData",    "ExtractionBufferCount",
        "ExtractionBufferLeft", "ExtractBufferOverflow", "OpenVeltraFile", "WriteDataToVeltraFile",
        "CloseVeltraFile",      "VeltraFileError"};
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
                      Plugin{"VeltraAsync",
                             {"AsyncDecodeLive", "AsyncDecodeLiveReset", "ReadNextEvent"}},
                      Plugin{"VeltraCAN", {"CANDecodeLive", "CANDecodeLiveReset"}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(PluginLibraries, TwoLoadedPluginsKeepTheirOwnState) {
    Library i2c("VeltraI2C"), smbus("VeltraSMBus");
    ASSERT_NE(i2c.handle, nullptr);
    ASSERT_NE(smbus.handle, nullptr);
    using Open = int32_t(const char*);
    using Close = int32_t();
    using Count = uint32_t();
    const std::string path =
        ::testing::TempDir() + "plugins_" + std::to_string(::getpid()) + ".txt";
    ASSERT_EQ(i2c.get<Open>("OpenVeltraFile")(path.c_str()), 1);
    EXPECT_EQ(smbus.get<Close>("CloseVeltraFile")(), 0);  // SMBus has no file open
    EXPECT_EQ(i2c.get<Close>("CloseVeltraFile")(), 1);
    EXPECT_NE(i2c.get<Count>("ExtractionBufferCount"), smbus.get<Count>("ExtractionBufferCount"));
    std::remove(path.c_str());
}

}  // namespace

namespace {

// Two programs that extract into one file: the second is refused while the
// first writes it, and the first one's text stays whole.
TEST(PluginLibraries, AFileThatAnotherProcessWritesIsRefusedAndLeftWhole) {
    const std::string path =
        ::testing::TempDir() + "veltra_locked_" + std::to_string(::getpid()) + ".csv";
    int toParent[2];
    int toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The first program: the I2C plug-in writes its text and keeps the
        // file open until told.
        Library i2c("VeltraI2C");
        auto* open = i2c.get<std::int32_t(const char*)>("OpenVeltraFile");
        auto* write = i2c.get<std::int32_t(const char*, std::uint32_t)>("WriteDataToVeltraFile");
        auto* close = i2c.get<std::int32_t()>("CloseVeltraFile");
        const char ok =
            open && write && close && open(path.c_str()) == 1 && write("I2C\n", 4) == 4 ? 1 : 0;
        char go = 0;
        if (::write(toParent[1], &ok, 1) != 1 || ::read(toChild[0], &go, 1) != 1) ::_exit(2);
        close();
        ::_exit(ok ? 0 : 1);
    }
    char ok = 0;
    ASSERT_EQ(::read(toParent[0], &ok, 1), 1);
    ASSERT_EQ(ok, 1);
    {
        Library spi("VeltraSPI");
        auto* open = spi.get<std::int32_t(const char*)>("OpenVeltraFile");
        ASSERT_NE(open, nullptr);
        EXPECT_EQ(open(path.c_str()), 0);  // busy: nothing truncated, nothing written
    }
    const char go = 1;
    ASSERT_EQ(::write(toChild[1], &go, 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char text[16] = {};
    const std::size_t n = std::fread(text, 1, sizeof text, f);
    std::fclose(f);
    EXPECT_EQ(std::string(text, n), "I2C\r\n");
    // Once the first program has closed it, the file is free again.
    Library spi("VeltraSPI");
    auto* open = spi.get<std::int32_t(const char*)>("OpenVeltraFile");
    auto* close = spi.get<std::int32_t()>("CloseVeltraFile");
    EXPECT_EQ(open(path.c_str()), 1);
    EXPECT_EQ(close(), 1);
    std::remove(path.c_str());
}

}  // namespace
