// The CAN plug-in end to end: the simulated pod streams the "can" stimulus
// (varied frames at 250 kbit/s) through the driver; the file holds exactly
// the header and the frames that the stream decodes to.
#include "../common/pod_extraction.h"
#include "VeltraCAN.h"
#include "can_extractor.h"
#include "veltra.h"

namespace {

using namespace veltra::test;

const std::string kHeader =
    "\nTimestamp,ID,RTR,Length,Data1,Data2,Data3,Data4,Data5,Data6,Data7,Data8,CRC,ACK";

// The front end's arguments: its bit rate, show errors, csv, time stamps, no
// identifier filter.
int32_t startLikeTheFrontEnd(std::uint32_t bitRate = 250'000) {
    return StartExtraction(1, bitRate, 1, 0, 1, 0, 1, 0, 1, 0xFFFFFFFF, 0);
}

class CanExtraction : public PodExtraction {
  protected:
    CanExtraction() : PodExtraction("can") {}

    // What the stimulus's first blocks decode to, at least `bytes` of text.
    std::string offlineText(std::size_t bytes) {
        CANDecodeLiveReset(250'000, 1, 0, 1, 0, 1, 0, 1, 0xFFFFFFFF, 0);
        return decodeStimulus("can", 8e6, bytes, veltra::can::Decoder().window().secondHalf(),
                              65'536, veltra::can::DecodeBlock, drainRing());
    }
};

TEST_F(CanExtraction, TheFileHoldsExactlyTheHeaderAndTheStreamedFrames) {
    std::string text;
    ASSERT_NO_FATAL_FAILURE(
        extractLikeTheFrontEnd([] { return startLikeTheFrontEnd(); }, 3000, text));
    EXPECT_EQ(text.substr(0, kHeader.size()), kHeader);
    EXPECT_EQ(offlineText(text.size()).substr(0, text.size()), text);
    EXPECT_EQ(text.find("[Error]"), std::string::npos);
}

TEST_F(CanExtraction, UnusableBitRatesStartNothing) {
    ASSERT_EQ(OpenVeltraFile(path_.c_str()), 1);
    for (std::uint32_t rate : {0u, 6'000'001u, 8'000'000u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(rate);
        expectRefused([&] { return startLikeTheFrontEnd(rate); });
    }
    // Nothing was written to the file either: not even the header.
    ASSERT_EQ(CloseVeltraFile(), 1);
    EXPECT_EQ(readFile(path_), "");
    for (std::uint32_t rate : {1u, 6'000'000u}) {
        EXPECT_EQ(startLikeTheFrontEnd(rate), 1) << rate;
        EXPECT_EQ(StopExtraction(), 1);
    }
}

TEST_F(CanExtraction, NoPodMeansNoStartAndNoHeader) {
    expectNoStartWithoutPod([] { return startLikeTheFrontEnd(); });
}

}  // namespace
