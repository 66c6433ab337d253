// The SPI plug-in end to end on the simulated pod's "spi" stimulus (mode 0,
// MSB first, SS active low), with the front end's arguments.
#include "extraction_fixture.h"
#include "spi_harness.h"
#include "veltra.h"

namespace {

using namespace spitest;
using namespace std::chrono_literals;

// The front end's SPI tab: 24 MHz, MSB first, edge 2, the four masks, MOSI
// and MISO rising, SS active low, flags 3.
int32_t startLikeTheFrontEnd() {
    return StartExtraction(247, 1, 2, 0x40, 0x08, 0x10, 0x20, 1, 1, 0, 3);
}

class SPIExtraction : public Extraction {
  protected:
    SPIExtraction() : Extraction("spi") {}
};

TEST_F(SPIExtraction, TheFileHoldsExactlyTheStreamedTraffic) {
    std::string text;
    ASSERT_NO_FATAL_FAILURE(
        extractLikeTheFrontEnd([] { return startLikeTheFrontEnd(); }, 3000, text));
    EXPECT_EQ(text.rfind(kHeader + "\n\n0.0", 0), 0u);
    // The pod's stream from its first sample, block after block.
    start(Args{});
    const std::string offline = offlineText(text.size(), veltra::spi::StreamBlock(),
                                            veltra::spi::BeginRun, veltra::spi::SPIDecodeLive);
    EXPECT_EQ(offline.substr(0, text.size()), text);
}

TEST_F(SPIExtraction, StopRightAfterStartStopsTheWorker) {
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(startLikeTheFrontEnd(), 1);
        EXPECT_EQ(StopExtraction(), 1);
    }
    EXPECT_EQ(StopExtraction(), 1);
}

TEST_F(SPIExtraction, StreamsAtEveryCodeOutsideTheTableAt24MHz) {
    expectEveryCodeStreams([](std::uint32_t code) {
        return StartExtraction(code, 1, 2, 0x40, 0x08, 0x10, 0x20, 1, 1, 0, 3);
    });
}

TEST_F(SPIExtraction, NoPodMeansNoStart) {
    expectNoStartWithoutPod([] { return startLikeTheFrontEnd(); });
}

}  // namespace
