// libVeltraSPI.so and libVeltraSerial.so as the front end loads them: each
// exports StartExtraction and the skeleton's functions with C linkage, and
// nothing else: their live decoders are internal.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

namespace {

class ClockedPluginLibrary : public ::testing::TestWithParam<const char*> {};

TEST_P(ClockedPluginLibrary, ExportsTheSkeletonAndStartExtractionOnly) {
    const std::string path = std::string(VELTRA_PLUGIN_DIR) + "/lib" + GetParam() + ".so";
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    for (const char* name : {"StartExtraction", "StopExtraction", "GetNextData", "ExtractionBufferCount",
                             "ExtractionBufferLeft", "ExtractBufferOverflow", "OpenVeltraFile",
                             "WriteDataToVeltraFile", "CloseVeltraFile"})
        EXPECT_NE(dlsym(handle, name), nullptr) << name;
    for (const char* name : {"SPIDecodeLive", "SerialDecodeLive", "PutExtractionData", "WriteExtractionText",
                             "_ZN6veltra3spi13SPIDecodeLiveEv", "_ZN6veltra6serial16SerialDecodeLiveEv"})
        EXPECT_EQ(dlsym(handle, name), nullptr) << name;
    dlclose(handle);
}

INSTANTIATE_TEST_SUITE_P(SPIAndSerial, ClockedPluginLibrary, ::testing::Values("VeltraSPI", "VeltraSerial"),
                         [](const auto& p) { return std::string(p.param); });

}  // namespace
