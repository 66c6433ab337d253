// The I2S plug-in end to end: the simulated pod streams the "i2s" stimulus
// through the driver, and the caller's sequence (OpenVeltraFile,
// StartExtraction with the front end's arguments, poll and drain,
// StopExtraction, drain, CloseVeltraFile) gives a file that holds exactly the
// decoded frames. The library as the front end loads it exports the
// skeleton's functions and StartExtraction, nothing of its decoder.
#include "../common/plugin_exports.h"
#include "../common/pod_extraction.h"
#include "VeltraI2S.h"
#include "i2s_live.h"

namespace {

using namespace veltra::test;

// The front end's I2S tab: 24 MHz, pod 1, clock mode 2, WS blue, BCLK red,
// DATA yellow, 1, two bytes a channel, I2S mode, MSB first.
// The I2S tab's default options: 1 byte per channel, I2S mode, LSB first.
int32_t startLikeTheFrontEnd() {
    return StartExtraction(247, 1, 2, 0x40, 0x08, 0x10, 1, 1, 1, 0);
}

class I2SExtraction : public PodExtraction {
  protected:
    I2SExtraction() : PodExtraction("i2s") {}
};

TEST_F(I2SExtraction, TheFileHoldsExactlyTheStreamedFrames) {
    std::string text;
    ASSERT_NO_FATAL_FAILURE(extractLikeTheFrontEnd(startLikeTheFrontEnd, 20'000, text));
    // The pod's stream from its first sample (seed 1), block after block.
    veltra::i2s::StoreSettings(247, 0x40, 0x08, 0x10, 1, 1, 0);
    veltra::i2s::BeginRun();
    const std::string offline =
        decodeStimulus("i2s", 24e6, text.size(), veltra::i2s::StreamBlock(),
                       veltra::i2s::kSamplesPerBlock, veltra::i2s::I2SDecodeLive);
    EXPECT_EQ(offline.substr(0, text.size()), text);
}

// In an external clock mode the blocks come in channel order while the
// masks name raw pod bits: the plug-in turns its masks to match and decodes
// what the raw clock mode decodes. The simulated pod clocks those modes at
// the start's rate.
TEST_F(I2SExtraction, ExternalClockModesDecodeTheSameFrames) {
    for (std::uint32_t mode : {1u, 5u}) {
        SCOPED_TRACE(mode);
        std::string text;
        ASSERT_NO_FATAL_FAILURE(extractLikeTheFrontEnd(
            [mode] { return StartExtraction(247, 1, mode, 0x40, 0x08, 0x10, 1, 1, 1, 0); }, 20'000,
            text));
        veltra::i2s::StoreSettings(247, 0x40, 0x08, 0x10, 1, 1, 0);
        veltra::i2s::BeginRun();
        const std::string offline =
            decodeStimulus("i2s", 24e6, text.size(), veltra::i2s::StreamBlock(),
                           veltra::i2s::kSamplesPerBlock, veltra::i2s::I2SDecodeLive);
        EXPECT_EQ(offline.substr(0, text.size()), text);
    }
}

TEST_F(I2SExtraction, StreamsAtEveryCodeOutsideTheTableAt24MHz) {
    expectEveryCodeStreams([](std::uint32_t code) {
        return StartExtraction(code, 1, 2, 0x40, 0x08, 0x10, 1, 2, 1, 1);
    });
}

TEST_F(I2SExtraction, NoPodMeansNoStart) {
    expectNoStartWithoutPod(startLikeTheFrontEnd);
}

TEST(I2SLibrary, ExportsTheSkeletonAndStartExtractionOnly) {
    expectPluginExports(std::string(VELTRA_PLUGIN_DIR) + "/libVeltraI2S.so", {},
                        {"I2SDecodeLive", "_ZN6veltra3i2s13I2SDecodeLiveEv", "PutExtractionData"});
}

}  // namespace
