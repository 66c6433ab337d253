// libVeltraSPI.so and libVeltraSerial.so as the front end loads them: each
// exports StartExtraction and the skeleton's functions with C linkage, and
// nothing else: their live decoders are internal.
#include <string>

#include "../common/plugin_exports.h"

namespace {

using veltra::test::expectPluginExports;

class ClockedPluginLibrary : public ::testing::TestWithParam<const char*> {};

TEST_P(ClockedPluginLibrary, ExportsTheSkeletonAndStartExtractionOnly) {
    expectPluginExports(
        std::string(VELTRA_PLUGIN_DIR) + "/lib" + GetParam() + ".so", {},
        {"SPIDecodeLive", "SerialDecodeLive", "PutExtractionData", "WriteExtractionText",
         "_ZN6veltra3spi13SPIDecodeLiveEv", "_ZN6veltra6serial16SerialDecodeLiveEv"});
}

INSTANTIATE_TEST_SUITE_P(SPIAndSerial, ClockedPluginLibrary,
                         ::testing::Values("VeltraSPI", "VeltraSerial"),
                         [](const auto& p) { return std::string(p.param); });

}  // namespace
