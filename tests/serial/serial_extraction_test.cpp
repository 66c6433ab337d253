// The synchronous-serial plug-in end to end on the simulated pod's "serial"
// stimulus (8-bit words, LSB first, rising clock edge, SELECT active high),
// with the front end's default arguments ("SELECT Signal").
#include "extraction_fixture.h"
#include "serial_harness.h"
#include "veltra.h"

namespace {

using namespace serialtest;
using namespace std::chrono_literals;

// The front end's Serial tab: 24 MHz, LSB first, rising clock, align value
// 0, SELECT Align Edge rising, "SELECT Signal", 8 bits.
int32_t startLikeTheFrontEnd(std::uint8_t bits = 8) {
    return StartExtraction(247, 0, 1, 0, 1, 2, bits);
}

class SerialExtraction : public Extraction {
  protected:
    SerialExtraction() : Extraction("serial") {}
};

TEST_F(SerialExtraction, TheFileHoldsExactlyTheStreamedTraffic) {
    std::string text;
    ASSERT_NO_FATAL_FAILURE(
        extractLikeTheFrontEnd([] { return startLikeTheFrontEnd(); }, 3000, text));
    EXPECT_EQ(text.rfind(kHeader + "\n0.0", 0), 0u);
    EXPECT_NE(text.find(",,,SELECT RISING"), std::string::npos);
    Args lsbFirst;
    lsbFirst.msbFirst = 0;
    start(lsbFirst);
    const std::string offline =
        offlineText(text.size(), veltra::serial::StreamBlock(), veltra::serial::BeginRun,
                    veltra::serial::SerialDecodeLive);
    EXPECT_EQ(offline.substr(0, text.size()), text);
}

// A word size outside 1 to 32 is refused before anything starts: no pod
// preparation, no stream, no worker, no text. The sizes around it start.
TEST_F(SerialExtraction, WordSizeOutsideOneToThirtyTwoIsRefused) {
    ASSERT_EQ(OpenVeltraFile(path_.c_str()), 1);
    for (std::uint8_t bits : {0, 33, 64, 255}) {
        SCOPED_TRACE(int(bits));
        expectRefused([&] { return startLikeTheFrontEnd(bits); });
    }
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(ExtractionBufferCount(), 0u);
    for (std::uint8_t bits : {1, 32}) {
        SCOPED_TRACE(int(bits));
        EXPECT_EQ(startLikeTheFrontEnd(bits), 1);
        EXPECT_EQ(StopExtraction(), 1);
    }
    CloseVeltraFile();
}

TEST_F(SerialExtraction, StreamsAtEveryCodeOutsideTheTableAt24MHz) {
    expectEveryCodeStreams(
        [](std::uint32_t code) { return StartExtraction(code, 1, 1, 0, 1, 2, 8); });
}

TEST_F(SerialExtraction, NoPodMeansNoStart) {
    expectNoStartWithoutPod([] { return startLikeTheFrontEnd(); });
}

}  // namespace
