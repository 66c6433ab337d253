// The I2C and SMBus plug-ins end to end: the simulated pod streams
// synthesised traffic through the driver, and the caller's sequence
// (OpenVeltraFile, StartExtraction, poll and drain, StopExtraction, drain,
// CloseVeltraFile) gives a file that holds exactly the decoded traffic.
// Built once per plug-in; the plug-in's BusId picks the front end's tab.
#include <chrono>
#include <thread>
#include <vector>

#include "../common/pod_extraction.h"
#include "extractor.h"
#include "i2c_harness.h"
#include "veltra.h"

namespace {

using namespace i2ctest;
using namespace std::chrono_literals;

constexpr bool kSmbus = veltra::extractor::kBusId == 7;
constexpr const char* kStimulus = kSmbus ? "smbus" : "i2c";

// The front end's arguments for this plug-in's tab.
int32_t startLikeTheFrontEnd() {
    return StartExtraction(1, 1, 0, 1, 0, kSmbus ? 0 : 1, 0, 1, 0x10, 0x08);
}

Options frontEndOptions() {
    return kSmbus ? smbusTab() : Options{};
}

class Extraction : public veltra::test::PodExtraction {
  protected:
    Extraction() : PodExtraction(kStimulus) {}

    // What the stimulus's first blocks decode to, at least `bytes` of text.
    std::string offlineText(std::size_t bytes) {
        reset(frontEndOptions());
        return veltra::test::decodeStimulus(kStimulus, 16e6, bytes, veltra::i2c::StreamBlock(),
                                            veltra::i2c::kSamplesPerBlock, I2CDecodeLive);
    }
};

TEST_F(Extraction, TheFileHoldsExactlyTheStreamedTraffic) {
    std::string text;
    ASSERT_NO_FATAL_FAILURE(extractLikeTheFrontEnd(startLikeTheFrontEnd, 3000, text));
    // The pod's stream from its first sample, block after block.
    EXPECT_EQ(offlineText(text.size()).substr(0, text.size()), text);
    EXPECT_EQ(text.rfind("\n0.0", 0), 0u);  // the first START of the stream, with its time
}

TEST_F(Extraction, RestartWithoutDrainingDeliversTheOldTextFirst) {
    ASSERT_EQ(OpenVeltraFile(path_.c_str()), 1);
    ASSERT_EQ(startLikeTheFrontEnd(), 1);
    while (ExtractionBufferCount() < 500) std::this_thread::sleep_for(10ms);
    StopExtraction();
    CloseVeltraFile();
    const std::string first = readFile(path_);

    ASSERT_EQ(OpenVeltraFile(path_.c_str()), 1);
    ASSERT_EQ(startLikeTheFrontEnd(), 1);
    while (ExtractionBufferCount() < first.size() + 500) std::this_thread::sleep_for(10ms);
    StopExtraction();
    CloseVeltraFile();
    const std::string second = readFile(path_);

    // The ring holds both runs in order; each file only its own.
    EXPECT_EQ(crlf(drainRing()), first + second);
    EXPECT_EQ(second.substr(0, 12), first.substr(0, 12));  // the decoder and the stream start over
}

TEST_F(Extraction, StopRightAfterStartStopsTheWorker) {
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(startLikeTheFrontEnd(), 1);
        EXPECT_EQ(StopExtraction(), 1);
    }
    // A second stop, and a stop with nothing started, return at once.
    EXPECT_EQ(StopExtraction(), 1);
}

TEST_F(Extraction, NoPodMeansNoStart) {
    expectNoStartWithoutPod(startLikeTheFrontEnd);
}

TEST_F(Extraction, AStreamThatFailsToStartIsAFailedStart) {
    auto fault = veltra::sim::Fault::failControl(0xA0);
    fault.count = 1'000'000;
    pod_->injectFault(fault);
    EXPECT_EQ(startLikeTheFrontEnd(), 0);
    EXPECT_EQ(StopExtraction(), 1);  // nothing runs: returns at once
    pod_->clearFaults();
    EXPECT_EQ(startLikeTheFrontEnd(), 1);
    EXPECT_EQ(StopExtraction(), 1);
}

// Both overflow causes pending: the driver's dropped block is reported first,
// then the refused text, each once.
TEST_F(Extraction, OverflowCodesTwoThenOneThenZero) {
    pod_->setSpeed(0);  // as fast as the driver takes it: nobody drains the stream ring
    pod_->setConsumerBehind(nullptr);
    ASSERT_EQ(InitializeKQExtractor(1, veltra::extractor::kBusId), 1);
    std::uint32_t trig = 0;
    std::vector<std::uint8_t> ignored(65'536);
    ASSERT_EQ(StartStreamingCapture(167, 2, reinterpret_cast<std::uint8_t*>(&trig), 0,
                                    ignored.data(), 65'536, 65'536),
              1);
    const auto deadline = std::chrono::steady_clock::now() + veltra::test::kPatience;
    while (StreamBufferCount() < 399 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(100ms);  // and then some more blocks, which are dropped
    StopStream();

    std::vector<std::uint8_t> tooBig(veltra::extractor::kExtractionBufferBytes);
    EXPECT_EQ(veltra::extractor::PutExtractionData(tooBig.data(),
                                                   static_cast<std::uint32_t>(tooBig.size())),
              0);

    EXPECT_EQ(ExtractBufferOverflow(), 2);
    EXPECT_EQ(ExtractBufferOverflow(), 1);
    EXPECT_EQ(ExtractBufferOverflow(), 0);
}

}  // namespace
