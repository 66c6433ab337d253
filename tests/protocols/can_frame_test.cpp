// The CAN frame logic shared by the offline and the live CAN decoders, on
// its own: the line bits of synthesised frames unstuffed and split back into
// exactly the fields that were sent, and the reads past a frame cut short.
#include "can_frame.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "sim/can.h"

namespace {

using namespace veltra;
using veltra::sim::CanFrame;

// The fields of the line bits of a frame, as a decoder that sampled them
// all would split them.
can::Fields fieldsOfLine(const CanFrame& f, std::size_t* bitCount = nullptr) {
    const auto line = sim::canLineBits(f);
    std::vector<std::uint8_t> bits(line.size());
    const std::size_t n = can::Unstuff(line.data(), line.size(), bits.data());
    if (bitCount) *bitCount = n;
    return can::Parse(bits.data(), n);
}

// The CRC that went onto the wire: the last 15 bits before stuffing.
std::uint16_t sentCrc(const CanFrame& f) {
    const auto bits = sim::canFrameBits(f);
    std::uint16_t crc = 0;
    for (std::size_t k = bits.size() - 15; k < bits.size(); ++k)
        crc = static_cast<std::uint16_t>(crc << 1 | bits[k]);
    return crc;
}

TEST(CanFrame, RandomFramesSplitIntoExactlyTheFieldsSent) {
    std::mt19937 rng(2024);
    for (const CanFrame& f : sim::randomCanFrames(rng, 500)) {
        SCOPED_TRACE(testing::Message()
                     << "id " << std::hex << f.id << (f.extended ? " extended" : "")
                     << (f.remote ? " remote" : "") << " dlc " << int{f.dlc});
        const can::Fields got = fieldsOfLine(f);
        EXPECT_EQ(got.id, f.id);
        EXPECT_EQ(got.extended, f.extended);
        EXPECT_EQ(got.rtr, f.remote ? 1 : 0);
        EXPECT_EQ(got.lengthCode, f.dlc);
        ASSERT_EQ(got.dataCount, f.dataCount());
        for (int k = 0; k < got.dataCount; ++k) EXPECT_EQ(got.data[k], f.data[k]) << "byte " << k;
        EXPECT_EQ(got.crc, sentCrc(f));
        EXPECT_EQ(got.ack, f.acked ? 0 : 1);
    }
}

TEST(CanFrame, LengthCodesAboveEightCarryEightBytesAndRemoteFramesNone) {
    struct Case {
        std::uint8_t code;
        bool remote;
        std::uint8_t bytes;
    } const cases[] = {{0, false, 0},  {8, false, 8}, {9, false, 8},
                       {15, false, 8}, {3, true, 0},  {15, true, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(can::DataBytes(c.code, c.remote), c.bytes)
            << int{c.code} << (c.remote ? " remote" : "");
        // The CRC after the data of a code above 8 is still read in its place.
        CanFrame f =
            c.remote ? CanFrame::remoteFrame(0x155, c.code) : CanFrame::dataFrame(0x155, {});
        if (!c.remote) {
            f.dlc = c.code;
            for (int k = 0; k < 8; ++k) f.data[k] = static_cast<std::uint8_t>(0xA0 + k);
        }
        const can::Fields got = fieldsOfLine(f);
        EXPECT_EQ(got.dataCount, c.bytes);
        EXPECT_EQ(got.lengthCode, c.code);
        EXPECT_EQ(got.crc, sentCrc(f));
    }
}

TEST(CanFrame, PositionsPastAFrameCutShortReadRecessive) {
    const std::uint8_t data[] = {0xFF, 0x00};
    const CanFrame f = CanFrame::dataFrame(0x7E0, data);
    const auto line = sim::canLineBits(f);
    std::vector<std::uint8_t> bits(line.size());
    const std::size_t n = can::Unstuff(line.data(), line.size(), bits.data());
    ASSERT_GT(n, 20u);
    const can::Fields cut = can::Parse(bits.data(), 20);  // the frame's first 20 bits only
    EXPECT_EQ(cut.id, 0x7E0u);
    EXPECT_EQ(cut.crc, 0x7FFF);
    EXPECT_EQ(cut.ack, 1);
    // Nine bits or fewer are all tail: copied as they are, nothing dropped.
    const std::uint8_t tail[] = {1, 1, 1, 1, 1, 1, 0, 1, 1};
    std::uint8_t out[9];
    ASSERT_EQ(can::Unstuff(tail, 9, out), 9u);
    EXPECT_TRUE(std::equal(tail, tail + 9, out));
}

}  // namespace
