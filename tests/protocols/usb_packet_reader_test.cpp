// The second reading of a full-speed packet (usb_packet_reader.h): a token
// sampled at 24 MHz with the lines' skew and wobbly edges is read whole, and
// the rule that chooses between a decoder's own reading and it.
#include "usb_packet_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "sim/usb.h"
#include "sim/waveform.h"

namespace {

using namespace veltra;
using usb::PacketReader;

// An IN token to address 0x3A, endpoint 5 on lines whose D+ changes 20 ns
// after D-, edges moved by up to 15 ns, the bus clock 900 ppm fast: one
// byte a sample (D+ 0x10, D- 0x20) at 24 MHz, and its first changed sample.
struct SkewedToken {
    SkewedToken() : wave(24e6, 0), bus(wave, sim::UsbSpeed::Full) {
        bus.setClock(900, 15e-9 * 12e6, 7);
        bus.setSkew(20e-9);
        bus.idle(10);
        bus.token(sim::usbpid::In, 0x3A, 5);
        bus.idle(10);
        samples = wave.podBytes();
        start = static_cast<std::uint32_t>(bus.sent().at(0).startSample);
    }
    unsigned lines(std::uint32_t i) const { return samples[i] >> 4 & 3u; }
    sim::Waveform wave;
    sim::UsbBus bus;
    std::vector<std::uint8_t> samples;
    std::uint32_t start = 0;
};

// The token's bits as sent: SYNC, PID, address, endpoint, CRC5.
std::vector<std::uint8_t> tokenBits() {
    const std::uint16_t field = 0x3A | (5 << 7);
    const std::uint32_t word = sim::usbpid::In | (field << 8) | (sim::usbCrc5(field) << 19);
    std::vector<std::uint8_t> bits = {0, 0, 0, 0, 0, 0, 0, 1};
    for (int k = 0; k < 24; ++k) bits.push_back((word >> k) & 1u);
    return bits;
}

TEST(UsbPacketReader, SkewedJitteredTokenIsReadWhole) {
    const SkewedToken t;
    auto reader = std::make_unique<PacketReader>(2.0);
    ASSERT_TRUE(reader->trace([&](std::uint32_t i) { return t.lines(i); }, t.start,
                              static_cast<std::uint32_t>(t.samples.size()), 1));
    const PacketReader::Reading r = reader->read(true);
    EXPECT_EQ(r.rank, usb::kRankWhole);
    const std::vector<std::uint8_t> want = tokenBits();
    EXPECT_EQ(std::vector<std::uint8_t>(reader->bits(), reader->bits() + r.count), want);
}

// Which of the two readings stands: the decoder's own (first) or the second.
TEST(UsbPacketReader, ChoiceBetweenTwoReadings) {
    const SkewedToken t;
    auto reader = std::make_unique<PacketReader>(2.0);
    ASSERT_TRUE(reader->trace([&](std::uint32_t i) { return t.lines(i); }, t.start,
                              static_cast<std::uint32_t>(t.samples.size()), 1));
    const PacketReader::Reading whole = reader->read(true);
    ASSERT_EQ(whole.rank, usb::kRankWhole);
    const std::vector<std::uint8_t> right = tokenBits();
    // The same token read with a bit slipped in the endpoint field: a
    // reading that fits the transitions worse by a whole bit. (Its CRC5 is
    // wrong; the rule looks only at the ranks given and at the bits.)
    std::vector<std::uint8_t> slipped = right;
    std::swap(slipped[23], slipped[24]);
    PacketReader::Reading partial = whole;
    partial.rank = 3;
    PacketReader::Reading lower = whole;
    lower.rank = 1;
    struct Case {
        const char* what;
        const std::vector<std::uint8_t>* first;
        int firstRank;
        const PacketReader::Reading* second;
        bool secondWins;
    };
    const Case cases[] = {
        // Neither whole: the higher rank; the first stands on a tie.
        {"neither whole, second ranks higher", &slipped, 2, &partial, true},
        {"neither whole, first ranks higher", &slipped, 3, &lower, false},
        {"neither whole, equal ranks", &slipped, 3, &partial, false},
        // One whole: that one.
        {"only the second whole", &slipped, 3, &whole, true},
        {"only the first whole", &right, usb::kRankWhole, &partial, false},
        // Both whole: the same bits keep the first; different bits go to the
        // one whose transitions lie closer to a straight line.
        {"both whole, the same bits", &right, usb::kRankWhole, &whole, false},
        {"both whole, the first slipped", &slipped, usb::kRankWhole, &whole, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(
            reader->secondReadingWins(c.first->data(), c.first->size(), c.firstRank, *c.second),
            c.secondWins);
    }
}

}  // namespace
