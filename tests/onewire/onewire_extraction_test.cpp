// The 1-Wire plug-in end to end: the simulated pod streams the "1wire" stimulus
// through the driver, and the caller's sequence (OpenVeltraFile,
// StartExtraction with the front end's arguments, poll and drain,
// StopExtraction, drain, CloseVeltraFile) gives a file that holds exactly the
// decoded transactions. The library as the front end loads it exports the
// skeleton's functions and StartExtraction, nothing of its decoder.
#include "../common/plugin_exports.h"
#include "../common/pod_extraction.h"
#include "Veltra1Wire.h"
#include "onewire_live.h"

namespace {

using namespace veltra::test;

// The front end's 1-Wire tab: 4 MHz, pod 1, clock mode 2, DQ yellow, 1,
// timestamps on.
int32_t startLikeTheFrontEnd() {
    return StartExtraction(47, 1, 2, 0x10, 1, 1);
}

class OneWireExtraction : public PodExtraction {
  protected:
    OneWireExtraction() : PodExtraction("1wire") {}
};

TEST_F(OneWireExtraction, TheFileHoldsExactlyTheStreamedTransactions) {
    std::string text;
    ASSERT_NO_FATAL_FAILURE(extractLikeTheFrontEnd(startLikeTheFrontEnd, 1'000, text));
    // The pod's stream from its first sample (seed 1), block after block.
    veltra::onewire::Reset(veltra::onewire::SettingsFor(47, 0x10, 1));
    const std::string offline =
        decodeStimulus("1wire", 4e6, text.size(), veltra::onewire::StreamBlock(),
                       veltra::onewire::kSamplesPerBlock, veltra::onewire::OneWireDecodeLive);
    EXPECT_EQ(offline.substr(0, text.size()), text);
}

// In an external clock mode the driver hands out the blocks in channel order
// while the data mask names a raw pod bit (the yellow lead): the plug-in
// turns its mask to match, and decodes what the raw clock mode decodes
// (before the mend it decoded nothing). The simulated pod clocks those modes
// at the start's rate.
TEST_F(OneWireExtraction, ExternalClockModesDecodeTheSameTransactions) {
    for (std::uint32_t mode : {1u, 5u}) {
        SCOPED_TRACE(mode);
        std::string text;
        ASSERT_NO_FATAL_FAILURE(extractLikeTheFrontEnd(
            [mode] { return StartExtraction(47, 1, mode, 0x10, 1, 1); }, 1'000, text));
        veltra::onewire::Reset(veltra::onewire::SettingsFor(47, 0x10, 1));
        const std::string offline =
            decodeStimulus("1wire", 4e6, text.size(), veltra::onewire::StreamBlock(),
                           veltra::onewire::kSamplesPerBlock, veltra::onewire::OneWireDecodeLive);
        EXPECT_EQ(offline.substr(0, text.size()), text);
    }
}

TEST_F(OneWireExtraction, StreamsAtEveryCodeOutsideTheTableAt24MHz) {
    expectEveryCodeStreams(
        [](std::uint32_t code) { return StartExtraction(code, 1, 2, 0x10, 1, 1); });
}

TEST_F(OneWireExtraction, NoPodMeansNoStart) {
    expectNoStartWithoutPod(startLikeTheFrontEnd);
}

TEST(OneWireLibrary, ExportsTheSkeletonAndStartExtractionOnly) {
    expectPluginExports(
        std::string(VELTRA_PLUGIN_DIR) + "/libVeltra1Wire.so", {},
        {"OneWireDecodeLive", "_ZN6veltra7onewire17OneWireDecodeLiveEv", "PutExtractionData"});
}

}  // namespace
