// The I2S plug-in end to end: the simulated pod streams the "i2s" stimulus
// through the driver, and the caller's sequence (OpenVeltraFile,
// StartExtraction with the front end's arguments, poll and drain,
// StopExtraction, drain, CloseVeltraFile) gives a file that holds exactly the
// decoded frames. The library as the front end loads it exports the
// skeleton's functions and StartExtraction, nothing of its decoder.
#include "VeltraI2S.h"
#include "i2s_live.h"

#include "link/pod_identity.h"
#include "link/pod_link.h"
#include "sim/pod/sim_bus.h"
#include "sim/stimuli.h"

#include "../common/live_text.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using veltra::test::crlf;
using veltra::test::drainRing;
using veltra::test::readFile;

// The front end's I2S tab: 24 MHz, pod 1, clock mode 2, WS blue, BCLK red,
// DATA yellow, 1, two bytes a channel, I2S mode, MSB first.
int32_t startLikeTheFrontEnd() { return StartExtraction(247, 1, 2, 0x40, 0x08, 0x10, 1, 2, 1, 1); }

class I2SExtraction : public ::testing::Test {
protected:
    void SetUp() override {
        bus_ = std::make_shared<veltra::sim::SimBus>();
        veltra::sim::PodConfig c;
        c.vendorId = veltra::kPodVendorId;
        c.productId = veltra::kPodProductId;
        c.releaseNumber = veltra::kSimulatedPodRelease;
        c.speed = 1;
        c.samples = [](const veltra::sim::StimulusParams& p) { return veltra::sim::makeStimulus("i2s", p); };
        bus_->plug(c);
        veltra::reloadPodLink(bus_);
        path_ = ::testing::TempDir() + "i2s_extraction_" + std::to_string(::getpid()) + ".csv";
        drainRing();
    }
    void TearDown() override {
        StopExtraction();
        CloseVeltraFile();
        drainRing();
        ExtractBufferOverflow();
        veltra::reloadPodLink(std::make_shared<veltra::sim::SimBus>());
        std::remove(path_.c_str());
    }

    // Polls like the front end's timer until at least `bytes` were taken.
    static std::string pollUntil(std::size_t bytes) {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (text.size() < bytes && std::chrono::steady_clock::now() < deadline) {
            EXPECT_EQ(ExtractBufferOverflow(), 0);
            text += drainRing();
            std::this_thread::sleep_for(50ms);
        }
        return text;
    }

    std::shared_ptr<veltra::sim::SimBus> bus_;
    std::string path_;
};

TEST_F(I2SExtraction, TheFileHoldsExactlyTheStreamedFrames) {
    ASSERT_EQ(OpenVeltraFile(path_.c_str()), 1);
    ASSERT_EQ(startLikeTheFrontEnd(), 1);
    std::string text = pollUntil(20'000);
    EXPECT_EQ(StopExtraction(), 1);
    text += drainRing();
    ASSERT_EQ(CloseVeltraFile(), 1);
    EXPECT_EQ(ExtractBufferOverflow(), 0);

    ASSERT_GE(text.size(), 20'000u);
    EXPECT_EQ(readFile(path_), crlf(text));
    // The pod's stream from its first sample (seed 1), block after block.
    veltra::sim::StimulusParams p;
    auto source = veltra::sim::makeStimulus("i2s", p);
    veltra::i2s::StoreSettings(247, 0x40, 0x08, 0x10, 2, 1, 1);
    veltra::i2s::BeginRun();
    std::string offline;
    while (offline.size() < text.size()) {
        source->read(veltra::i2s::StreamBlock(), veltra::i2s::kSamplesPerBlock);
        veltra::i2s::I2SDecodeLive();
        offline += drainRing();
    }
    EXPECT_EQ(offline.substr(0, text.size()), text);
}

TEST_F(I2SExtraction, NoPodMeansNoStart) {
    veltra::reloadPodLink(std::make_shared<veltra::sim::SimBus>());
    ASSERT_EQ(OpenVeltraFile(path_.c_str()), 1);
    EXPECT_EQ(startLikeTheFrontEnd(), 0);
    EXPECT_EQ(StopExtraction(), 1);
    EXPECT_EQ(ExtractionBufferCount(), 0u);
    CloseVeltraFile();
    EXPECT_EQ(readFile(path_), "");
}

TEST(I2SLibrary, ExportsTheSkeletonAndStartExtractionOnly) {
    const std::string path = std::string(VELTRA_PLUGIN_DIR) + "/libVeltraI2S.so";
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    for (const char* name : {"StartExtraction", "StopExtraction", "GetNextData", "ExtractionBufferCount",
                             "ExtractionBufferLeft", "ExtractBufferOverflow", "OpenVeltraFile",
                             "WriteDataToVeltraFile", "CloseVeltraFile"})
        EXPECT_NE(dlsym(handle, name), nullptr) << name;
    for (const char* name : {"I2SDecodeLive", "_ZN6veltra3i2s13I2SDecodeLiveEv", "PutExtractionData"})
        EXPECT_EQ(dlsym(handle, name), nullptr) << name;
    dlclose(handle);
}

}  // namespace
