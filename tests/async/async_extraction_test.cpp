// The asynchronous-serial plug-in end to end: the simulated pod streams the
// "async" stimulus (9,600 baud 8N1 on TX and RX) through the driver; the
// file holds exactly the text that the stream decodes to.
#include "../common/pod_extraction.h"
#include "VeltraAsync.h"
#include "async_extractor.h"
#include "veltra.h"

namespace {

using namespace veltra::test;

// The front end's arguments: 9,600 baud, 8 data bits, no parity, TX and RX
// on 0x30, LSB first, one stop bit.
int32_t startLikeTheFrontEnd() {
    return StartExtraction(1, 9'600, 8, 0, 0x30, 0, 2);
}

class AsyncExtraction : public PodExtraction {
  protected:
    AsyncExtraction() : PodExtraction("async") {}

    // What the stimulus's first blocks decode to, at least `bytes` of text.
    std::string offlineText(std::size_t bytes) {
        auto& d = veltra::async::Decoder();
        AsyncDecodeLiveReset(d.setChannels(0x30, {9'600, 8, 0, 2}, false), 1'000'000);
        return decodeStimulus("async", 1e6, bytes, d.window().secondHalf(), 65'536,
                              veltra::async::DecodeBlock);
    }
};

TEST_F(AsyncExtraction, TheFileHoldsExactlyTheStreamedCharacters) {
    std::string text;
    ASSERT_NO_FATAL_FAILURE(extractLikeTheFrontEnd(startLikeTheFrontEnd, 2000, text));
    EXPECT_EQ(offlineText(text.size()).substr(0, text.size()), text);
    EXPECT_NE(text.find(",TX,"), std::string::npos);
    EXPECT_NE(text.find(",RX,  ,"), std::string::npos);
}

TEST_F(AsyncExtraction, UndecodableFormatsStartNothing) {
    struct Case {
        std::uint32_t baud, bits, parity;
        std::uint8_t mask, stop;
    };
    static const Case kCases[] = {
        {9'600, 17, 0, 0x30, 2},   // more data bits than the offset table holds
        {9'600, 8, 0, 0x30, 200},  // the tested stop bit past the table
        {175, 8, 3, 0x30, 4},      // a character longer than the window's second half
        {100, 8, 0, 0x30, 2},
        {0, 8, 0, 0xFF, 2},  // every bit at the edge: too many characters a block
        {200'000'000, 5, 0, 0xFF, 2},
        {24'000'001, 5, 0, 0x30, 2},  // a bit shorter than one sample at the top rate
        {0xFFFFFFFF, 8, 0, 0x30, 2},
        {0, 8, 0, 0x30, 2},  // no bit time at all
    };
    ASSERT_EQ(OpenVeltraFile(path_.c_str()), 1);
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.baud << " " << c.bits);
        expectRefused(
            [&] { return StartExtraction(1, c.baud, c.bits, c.parity, c.mask, 0, c.stop); });
    }
    // No stream was started: the driver's ring stays empty.
    EXPECT_EQ(StreamBufferCount(), 0u);
    // The slowest and the fastest formats that fit do start.
    EXPECT_EQ(StartExtraction(1, 176, 8, 3, 0x30, 0, 4), 1);
    EXPECT_EQ(StopExtraction(), 1);
    EXPECT_EQ(StartExtraction(1, 24'000'000, 5, 0, 0xFF, 0, 2), 1);
    EXPECT_EQ(StopExtraction(), 1);
}

TEST_F(AsyncExtraction, ProcessEndingWhileExtractingExitsNormally) {
    expectProcessEndsNormallyWhileExtracting(startLikeTheFrontEnd);
}

TEST_F(AsyncExtraction, NoPodMeansNoStart) {
    expectNoStartWithoutPod(startLikeTheFrontEnd);
}

}  // namespace
