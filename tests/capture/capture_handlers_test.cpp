// The capture data handlers: channel order, the 8- and 16-channel forms, the
// analog fix-up and the circular write that feeds the trigger engine.
#include "capture/capture_handlers.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine_fixture.h"
#include "link/channel_maps.h"

namespace {

using namespace veltra;

constexpr std::uint32_t kBlockBytes = kCaptureBlockBytes;

class CaptureHandlers : public veltra::test::EngineFixture {
  protected:
    void SetUp() override { buildChannelMaps(); }

    BlockOutcome digital(std::uint8_t fill) {
        block.assign(kBlockBytes, fill);
        return captureDigitalBlock(cs, e, gChannelMaps, block.data(), kBlockBytes);
    }
    BlockOutcome analog(const std::vector<std::uint8_t>& head, std::uint8_t fill) {
        block.assign(kBlockBytes, fill);
        std::copy(head.begin(), head.end(), block.begin());
        return captureAnalogBlock(cs, e, block.data(), kBlockBytes);
    }

    std::vector<std::uint8_t> block;
};

struct ByteCase {
    std::uint32_t flags;
    std::uint8_t b0, b1;
    std::uint32_t bits;  // expected bits 0-15
};

// Pod byte 0x10 is channel 0 and 0x08 channel 4; in the 16-channel form the
// pair (0x01, 0x01) is channels 7 and 11. The bits the handler does not own
// keep their value.
TEST_F(CaptureHandlers, PodBytesBecomeChannelOrderedSampleWords) {
    const ByteCase cases[] = {
        {kDigitalLow, 0x10, 0x10, 0x01},
        {kDigitalLow, 0x08, 0x08, 0x10},
        {kDigitalBits, 0x01, 0x01, 0x0880},
        {kDigitalBits, 0x10, 0x00, 0x0001},
    };
    for (const ByteCase& c : cases) {
        setUpCapture(4 * kBlockBytes, 0);
        std::fill(buffer.begin(), buffer.end(), 0xABCDEF77u);
        e.channelFlags = c.flags;
        block.resize(kBlockBytes);
        for (std::uint32_t i = 0; i < kBlockBytes; i += 2) {
            block[i] = c.b0;
            block[i + 1] = c.b1;
        }
        captureDigitalBlock(cs, e, gChannelMaps, block.data(), kBlockBytes);
        const bool sixteen = c.flags == kDigitalBits;
        const std::uint32_t keep = sixteen ? 0xABCD0000u : 0xABCDEF00u;
        EXPECT_EQ(buffer[0], keep | c.bits) << std::hex << c.flags << " " << int(c.b0);
        EXPECT_EQ(e.digitalWrite, sixteen ? 32768u : 65536u);
        EXPECT_EQ(buffer[e.digitalWrite], 0xABCDEF77u) << "nothing past the block";
    }
}

// With 131,072 samples and 8 channels the third block goes to the start
// again, and a digital-only capture hands every block to the engine at once.
TEST_F(CaptureHandlers, ThirdBlockWrapsToTheStartOfTheBuffer) {
    setUpCapture(131072, 0);
    digital(0x10);  // channel 0
    EXPECT_EQ(cs.captureLength, 65536u);
    digital(0x08);  // channel 4
    EXPECT_EQ(e.digitalWrite, 0u);
    EXPECT_EQ(e.analogWrite, 0u) << "the analog position follows the digital one";
    EXPECT_EQ(cs.captureLength, 131072u);
    digital(0x00);
    EXPECT_EQ(buffer[0] & 0xFF, 0u);
    EXPECT_EQ(buffer[65535] & 0xFF, 0u);
    EXPECT_EQ(buffer[65536] & 0xFF, 0x10u) << "the second block is kept";
    EXPECT_EQ(e.digitalWrite, 65536u);
}

// Bit 1 without bit 0: no digital channel; blocks are dropped unseen.
TEST_F(CaptureHandlers, BlocksWithoutDigitalChannelsAreDropped) {
    setUpCapture(131072, 0);
    e.channelFlags = kDigitalHigh;
    std::fill(buffer.begin(), buffer.end(), 7u);
    digital(0x10);
    EXPECT_EQ(buffer[0], 7u);
    EXPECT_EQ(e.digitalWrite, 0u);
    EXPECT_EQ(cs.captureLength, 0u);
}

// The first block of the analog stream has its unsettled leading codes
// replaced by the first good sample; later blocks are taken as they come.
TEST_F(CaptureHandlers, AnalogFirstBlockTakesTheFirstGoodSample) {
    setUpCapture(4 * kBlockBytes, 0);
    e.channelFlags = kAnalogBits;  // both channels, no digital
    e.firstBlock = 1;
    std::fill(buffer.begin(), buffer.end(), 0x1234u);
    analog({1, 2, 3, 4, 5, 6, 70, 80, 90, 100}, 128);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(buffer[i], 80u << 24 | 70u << 16 | 0x1234u) << i;
    EXPECT_EQ(buffer[4], 100u << 24 | 90u << 16 | 0x1234u);
    EXPECT_EQ(buffer[32767], 128u << 24 | 128u << 16 | 0x1234u);
    EXPECT_EQ(e.analogWrite, 32768u);
    EXPECT_EQ(e.digitalWrite, 32768u) << "no digital channels: the digital position follows";
    analog({1, 2, 3, 4}, 128);
    EXPECT_EQ(buffer[32768], 2u << 24 | 1u << 16 | 0x1234u) << "only the first block is fixed";

    setUpCapture(4 * kBlockBytes, 0);
    e.channelFlags = kAnalogCh1;
    e.firstBlock = 1;
    analog({1, 2, 3, 44, 55}, 128);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(buffer[i] >> 16 & 0xFF, 44u) << i;
    EXPECT_EQ(buffer[4] >> 16 & 0xFF, 55u);
    EXPECT_EQ(buffer[0] >> 24, 0u) << "CH2 bits untouched";
}

// Digital and analog data of one capture: the engine sees a block only
// once both sides have written it.
TEST_F(CaptureHandlers, MixedCaptureWaitsForBothSides) {
    setUpCapture(4 * kBlockBytes, 0);
    e.channelFlags = kDigitalLow | kAnalogCh1;
    e.firstBlock = 1;
    digital(0x10);
    EXPECT_EQ(cs.captureLength, 0u);
    analog({}, 200);
    EXPECT_EQ(cs.captureLength, 65536u);
    EXPECT_EQ(buffer[100], 200u << 16 | 0x01u);
}

}  // namespace
