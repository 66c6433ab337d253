// libVeltraUSB.so as the front end loads it: its exports by C name, and
// nothing of the decoder or the packet layer inside.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "../common/plugin_exports.h"

namespace {

TEST(UsbPluginLibrary, ExportsItsFunctionsOnly) {
    const std::string path = std::string(VELTRA_PLUGIN_DIR) + "/libVeltraUSB.so";
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    veltra::test::expectPluginExports(
        path, {"USBDecodeLive", "USBDecodeLiveReset"},
        {"_ZN6veltra3usb11LiveDecoder6decodeEv", "_ZN6veltra3usb12SampleWindowEv",
         "_ZN6veltra3usb11DecodeBlockEv", "_ZN6veltra9extractor19WriteExtractionTextEPKc"});
    // A decode on the window as the reset leaves it runs without a stream.
    using Reset = unsigned char* (*)(unsigned char, unsigned char, unsigned char, unsigned char,
                                     unsigned char, unsigned char, unsigned char, unsigned char,
                                     unsigned int, unsigned int);
    using Decode = unsigned char* (*)();
    auto reset = reinterpret_cast<Reset>(dlsym(lib, "USBDecodeLiveReset"));
    auto decode = reinterpret_cast<Decode>(dlsym(lib, "USBDecodeLive"));
    ASSERT_TRUE(reset && decode);
    EXPECT_EQ(reset(1, 1, 0, 1, 0, 0, 1, 1, 999, 999), nullptr);
    EXPECT_EQ(decode(), nullptr);
    dlclose(lib);
}

}  // namespace
