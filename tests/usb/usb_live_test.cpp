// The live USB decoder on synthesised traffic: every packet that was sent
// must come out as the decoder's text, byte for byte.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>

#include "../common/live_text.h"
#include "../common/usb_recording.h"
#include "../common/usb_traffic.h"
#include "VeltraUSB.h"
#include "extractor.h"
#include "sim/usb_line_states.h"
#include "usb_extractor.h"
#include "usb_live_harness.h"

namespace {

using namespace usbtest;
using veltra::sim::UsbBus;
using veltra::sim::UsbSetupRequest;
using veltra::sim::UsbTraffic;
using veltra::sim::Waveform;
using veltra::test::drainRing;
using veltra::test::randomUsbTraffic;
using veltra::test::readFile;

const char* speedName(UsbSpeed s) {
    return s == UsbSpeed::Full ? "Full" : "Low";
}

LiveOptions optionsFor(UsbSpeed speed) {
    LiveOptions o;
    o.fullSpeed = speed == UsbSpeed::Full;
    o.showSof = true;
    o.timestamps = true;
    return o;
}

// A bus at the pod's rate for its speed, idle for a while before the first
// packet.
struct Line {
    explicit Line(UsbSpeed s) : speed(s), wave(s == UsbSpeed::Full ? 24e6 : 8e6, 0), bus(wave, s) {
        bus.idle(100);
    }
    std::string decode(const LiveOptions& o) {
        bus.idle(50);
        return runStream(wave.podBytes(), o, static_cast<std::uint8_t>(bus.idleLevels()));
    }
    std::string decode() { return decode(optionsFor(speed)); }
    std::string expected(const LiveOptions& o) const { return expectedText(bus.sent(), o); }
    std::string expected() const { return expected(optionsFor(speed)); }
    double timeOf(std::size_t packet, double rate) const {
        return static_cast<double>(bus.sent().at(packet).startSample) / rate;
    }
    UsbSpeed speed;
    Waveform wave;
    UsbBus bus;
};

// Line bits of a packet after the SYNC, least significant bit first.
std::vector<std::uint8_t> bitsOf(std::initializer_list<std::uint8_t> bytes) {
    std::vector<std::uint8_t> bits;
    for (std::uint8_t b : bytes)
        for (int i = 0; i < 8; ++i) bits.push_back((b >> i) & 1);
    return bits;
}

class Speeds : public ::testing::TestWithParam<UsbSpeed> {};
INSTANTIATE_TEST_SUITE_P(Usb, Speeds, ::testing::Values(UsbSpeed::Full, UsbSpeed::Low),
                         [](const auto& p) { return std::string(speedName(p.param)); });

TEST(UsbLive, SetupTransactionLineByteExact) {
    Line line(UsbSpeed::Full);
    line.bus.setupTransaction(0, 0, UsbSetupRequest{0x80, 6, 0x0100, 0, 18});
    // 100 idle bits are 200 samples: time counts from the first streamed
    // sample.
    EXPECT_EQ(line.decode(),
              " \n0.000008,SETUP,Add:0,EndPoint:0,GET DESCRIPTOR DEVICE,Length:18,"
              "DATA0,80,06,00,01,00,00,12,00,ACK\n");
}

TEST(UsbLive, SofFrameNumberIsKeptApartFromTheNextTokensTime) {
    Line line(UsbSpeed::Full);
    line.bus.sof(941);
    line.bus.idle(10);
    line.bus.inRefused(2, 1, usbpid::Nak);
    const double sof = static_cast<double>(line.bus.sent().at(0).startSample) / 24e6;
    const double in = static_cast<double>(line.bus.sent().at(1).startSample) / 24e6;
    EXPECT_EQ(line.decode(), "\n" + fmt("%f", sof) + ",SOF 941," + fmt("%f", in) +
                                 ", IN  ,Add:2,EndPoint:1,NAK\n");
}

// A token whose handshake never comes (no reply, an isochronous transfer)
// ends its line before the next token's time, as does a DATA packet whose
// handshake never comes: every line is one transaction. A line that a
// handshake ends is as before.
TEST(UsbLive, TransactionWithoutHandshakeEndsItsLineBeforeTheNextToken) {
    Line line(UsbSpeed::Full);
    line.bus.token(usbpid::In, 2, 1);  // no reply
    line.bus.idle(10);
    const std::uint8_t payload[] = {0x11, 0x22};
    line.bus.token(usbpid::Out, 3, 2);  // isochronous: no handshake
    line.bus.idle(4);
    line.bus.data(usbpid::Data0, payload);
    line.bus.idle(10);
    line.bus.inRefused(2, 1, usbpid::Nak);
    auto at = [&](std::size_t k) { return fmt("%f", line.timeOf(k, 24e6)); };
    EXPECT_EQ(line.decode(), at(0) + ", IN  ,Add:2,EndPoint:1\n" + at(1) +
                                 ", OUT ,Add:3,EndPoint:2,DATA0,11,22\n" + at(3) +
                                 ", IN  ,Add:2,EndPoint:1,NAK\n");
}

// A packet whose CRC was corrupted on the wire is read again, and printed
// once, its bytes marked as not whole; so is a token whose CRC5 is wrong.
TEST_P(Speeds, PacketWithACorruptedCrcIsPrintedOnceAndMarked) {
    Line line(GetParam());
    veltra::test::usbTransactionWithCorruptedCrcs(line.bus);
    const double rate = GetParam() == UsbSpeed::Full ? 24e6 : 8e6;
    EXPECT_EQ(line.decode(),
              fmt("%f", line.timeOf(0, rate)) +
                  ", OUT ,Add:5,EndPoint:1,CRC ERROR,DATA1,A1,B2,C3,CRC ERROR,ACK\n");
}

TEST_P(Speeds, StandardRequestNames) {
    struct Case {
        std::uint8_t request;
        std::uint16_t value, index, length;
        const char* text;
    };
    static const Case kCases[] = {
        {0, 0, 0, 2, ",GET_STATUS"},
        {1, 1, 0, 0, ",CLEAR_FEATURE"},
        {3, 1, 0, 0, ",SET_FEATURE"},
        {5, 23, 0, 0, ",SET_ADDRESS 23"},
        {6, 0x0100, 0, 64, ",GET DESCRIPTOR DEVICE,Length:64"},
        {6, 0x0200, 0, 0x0109, ",GET DESCRIPTOR CONFIG,Length:265"},
        {6, 0x0302, 0x0409, 255, ",GET DESCRIPTOR STRING,Length:255"},
        {6, 0x2200, 0, 0x4A, ",GET DESCRIPTOR ,Length:74"},
        {7, 0x0100, 0, 18, ",SET_DESCRIPTOR"},
        {8, 0, 0, 1, ",GET_CONFIGURATION"},
        {9, 1, 0, 0, ",SET_CONFIGURATION 1"},
        {10, 0, 2, 1, ",GET_INTERFACE"},
        {11, 1, 2, 0, ",SET_INTERFACE Alt Setting:1  Interface:2"},
        {12, 0, 0x81, 2, ",SYNC_FRAME"},
        {2, 0, 0, 0, ""},
        {4, 0, 0, 0, ""},
        {13, 0, 0, 0, ""},
        {0xFE, 0, 0, 1, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        Line line(GetParam());
        const UsbSetupRequest req{0x80, c.request, c.value, c.index, c.length};
        line.bus.setupTransaction(9, 0, req);
        std::string bytes;
        for (std::uint8_t b : req.bytes()) bytes += fmtInt(",%02X", b);
        const double rate = GetParam() == UsbSpeed::Full ? 24e6 : 8e6;
        EXPECT_EQ(line.decode(), " \n" + fmt("%f", line.timeOf(0, rate)) +
                                     ",SETUP,Add:9,EndPoint:0" + c.text + ",DATA0" + bytes +
                                     ",ACK\n");
    }
}

// Back-to-back packets with the shortest gap USB allows. At low speed the
// search must resume after the end-of-packet SE0, not inside it, or the SE0's
// end is taken for a packet that swallows the next one.
TEST_P(Speeds, BackToBackTransactionsAtTheShortestGap) {
    Line line(GetParam());
    line.bus.gapBits = 2.0;
    const std::uint8_t payload[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    line.bus.inTransaction(3, 1, usbpid::Data1, payload);
    line.bus.idle(2.0);
    line.bus.setupTransaction(3, 0, UsbSetupRequest{0x00, 9, 1, 0, 0});
    line.bus.idle(2.0);
    line.bus.outTransaction(3, 2, usbpid::Data0, payload, usbpid::Nak);
    line.bus.idle(2.0);
    line.bus.inRefused(3, 1, usbpid::Stall);
    EXPECT_EQ(line.decode(), line.expected());
}

TEST_P(Speeds, HeavyBitStuffing) {
    const std::vector<std::vector<std::uint8_t>> payloads = {std::vector<std::uint8_t>(8, 0xFF),
                                                             std::vector<std::uint8_t>(8, 0x3F),
                                                             std::vector<std::uint8_t>(8, 0xFC),
                                                             {0x7F, 0xFE, 0xFF, 0x01, 0x80, 0xFF},
                                                             {},
                                                             {0xFF}};
    Line line(GetParam());
    for (const auto& p : payloads) {
        line.bus.outTransaction(0x7F, 0xF, usbpid::Data1, p);
        line.bus.idle(10);
        line.bus.inTransaction(0x7F, 0xF, usbpid::Data0, p);
        line.bus.idle(10);
    }
    EXPECT_EQ(line.decode(), line.expected());
}

// A packet that starts just before the end of a block is followed into the
// next one; one that starts right after is found in the next call.
TEST_P(Speeds, PacketsCrossingBlockBoundaries) {
    const double rate = GetParam() == UsbSpeed::Full ? 24e6 : 8e6;
    for (int before : {1, 2, 3, 7, 40, 200, 700, -1, -3}) {
        SCOPED_TRACE(before);
        Line line(GetParam());
        std::vector<std::uint8_t> payload(GetParam() == UsbSpeed::Full ? 64 : 8);
        for (std::size_t i = 0; i < payload.size(); ++i)
            payload[i] = static_cast<std::uint8_t>(i * 37 + 1);
        for (std::size_t boundary : {kBlock, 3 * kBlock}) {
            line.wave.advanceTo((static_cast<double>(boundary) - before) / rate);
            line.bus.outTransaction(4, 3, usbpid::Data0, payload);
        }
        EXPECT_EQ(line.decode(), line.expected());
    }
}

// 64 bytes that are not all alike, and six IN transactions of them on real
// lines: the bus clock ppm off, edges jittered by 15 ns, and half the J/K
// changes crossing through a sample of SE0 or SE1, after which the decoder
// reads by the tracked grid.
std::vector<std::uint8_t> sixRealLineTransactions(Line& line, int ppm) {
    std::vector<std::uint8_t> payload(64);
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<std::uint8_t>(i * 37 + 1);
    line.bus.setClock(ppm, 15e-9 * 12e6, 7);
    line.bus.setSkew(veltra::test::usbSkewNsForShare(0.5, 24e6) * 1e-9);
    for (int i = 0; i < 6; ++i) {
        line.bus.inTransaction(4, 3, usbpid::Data0, payload);
        line.bus.idle(8);
    }
    return payload;
}

// On lines as real transceivers make them the reading that follows the bus
// clock takes the packets once the bit grid has slipped. A packet at the
// first sample of a block whose SYNC's edges come early (its first bit's
// centre before the window's first sample, a crossing at that sample) is
// read whole: the reading never looks before the window (it once read four
// gigabytes past it).
TEST(UsbLive, RealLinesPacketAtTheFirstSampleOfABlock) {
    constexpr double kRate = 24e6;
    Line line(UsbSpeed::Full);
    const std::vector<std::uint8_t> payload = sixRealLineTransactions(line, 500);
    line.bus.setClock(0);
    line.bus.setSkew(0);
    line.wave.advanceTo(static_cast<double>(kBlock) / kRate);
    line.bus.outTransaction(4, 3, usbpid::Data1, payload);
    line.bus.idle(50);
    std::vector<std::uint8_t> bytes = line.wave.podBytes();
    // The SYNC (K J K J K J K K, from the idle J) with a crossing through
    // SE0 at its first sample and its third to seventh changes a sample
    // early.
    const char* sync = "0KJKKJJKKJJKKKKK";
    for (std::size_t i = 0; i < 16; ++i) {
        const std::uint8_t lines = sync[i] == 'K' ? 0x20 : sync[i] == 'J' ? 0x10 : 0x00;
        bytes[kBlock + i] = static_cast<std::uint8_t>((bytes[kBlock + i] & ~0x30) | lines);
    }
    EXPECT_EQ(runStream(bytes, optionsFor(UsbSpeed::Full),
                        static_cast<std::uint8_t>(line.bus.idleLevels())),
              line.expected());
}

TEST_P(Speeds, ShortDataPacketsPrintNoBytesAndNoRequest) {
    Line line(GetParam());
    // A full request first, so that the decoder's bit array holds request
    // bits that a later short packet must not reuse.
    line.bus.setupTransaction(1, 0, UsbSetupRequest{0x80, 6, 0x0100, 0, 18});
    line.bus.idle(20);
    // DATA0 packets cut short: SYNC and PID, then three request bytes (the
    // request code but not its value or length) or only five bits. They are
    // not whole packets, and say so.
    auto cut = [](std::initializer_list<std::uint8_t> bytes,
                  std::initializer_list<std::uint8_t> tail) {
        std::vector<std::uint8_t> bits = {0, 0, 0, 0, 0, 0, 0, 1};
        for (std::uint8_t b : bitsOf(bytes)) bits.push_back(b);
        bits.insert(bits.end(), tail);
        return bits;
    };
    struct Round {
        std::uint8_t token;
        std::vector<std::uint8_t> data;
        const char* text;
    };
    const Round rounds[] = {
        {usbpid::Setup, cut({usbpid::Data0, 0x80, 0x06, 0x00}, {}),
         ",SETUP,Add:1,EndPoint:0,DATA0,80,CRC ERROR,ACK\n"},
        {usbpid::Setup, cut({usbpid::Data0}, {1, 0, 1, 1, 0}),
         ",SETUP,Add:1,EndPoint:0,DATA0,CRC ERROR,ACK\n"},
        {usbpid::Out, cut({usbpid::Data0}, {1, 0, 1, 1, 0}),
         ", OUT ,Add:1,EndPoint:0,DATA0,CRC ERROR,ACK\n"},
    };
    const double rate = GetParam() == UsbSpeed::Full ? 24e6 : 8e6;
    std::string want = " \n" + fmt("%f", line.timeOf(0, rate)) +
                       ",SETUP,Add:1,EndPoint:0,GET DESCRIPTOR "
                       "DEVICE,Length:18,DATA0,80,06,00,01,00,00,12,00,ACK\n";
    for (const Round& r : rounds) {
        const double at = static_cast<double>(line.wave.sampleAt(line.wave.now())) / rate;
        line.bus.token(r.token, 1, 0);
        line.bus.idle(4);
        line.bus.lineBits(r.data, true);
        line.bus.idle(4);
        line.bus.handshake(usbpid::Ack);
        line.bus.idle(20);
        want += (r.token == usbpid::Setup ? " \n" : "") + fmt("%f", at) + r.text;
    }
    EXPECT_EQ(line.decode(), want);
}

TEST_P(Speeds, SyncMissingItsFirstBitIsRealigned) {
    Line line(GetParam());
    const std::uint16_t field = 42 | (5 << 7);
    const std::uint8_t crc = veltra::sim::usbCrc5(field);
    auto bits = bitsOf({usbpid::In, static_cast<std::uint8_t>(field),
                        static_cast<std::uint8_t>((field >> 8) | (crc << 3))});
    const std::uint8_t sync7[] = {0, 0, 0, 0, 0, 0, 1};
    bits.insert(bits.begin(), std::begin(sync7), std::end(sync7));
    const std::uint64_t at = line.wave.sampleAt(line.wave.now());
    line.bus.lineBits(bits, true);
    line.bus.idle(4);
    line.bus.handshake(usbpid::Nak);
    const double rate = GetParam() == UsbSpeed::Full ? 24e6 : 8e6;
    EXPECT_EQ(line.decode(),
              fmt("%f", static_cast<double>(at) / rate) + ", IN  ,Add:42,EndPoint:5,NAK\n");
}

// A handshake is the shortest packet: with a SYNC one bit short, realigning
// must not cost it the end of its PID.
TEST_P(Speeds, HandshakeWithASyncOneBitShortIsKept) {
    Line line(GetParam());
    line.bus.inRefused(7, 2, usbpid::Nak);
    line.bus.idle(20);
    line.bus.token(usbpid::In, 7, 2);
    line.bus.idle(4);
    auto bits = bitsOf({usbpid::Nak});
    const std::uint8_t sync7[] = {0, 0, 0, 0, 0, 0, 1};
    bits.insert(bits.begin(), std::begin(sync7), std::end(sync7));
    line.bus.lineBits(bits, true);
    line.bus.idle(20);
    LiveOptions o = optionsFor(GetParam());
    o.timestamps = false;
    EXPECT_EQ(line.decode(o), ", IN  ,Add:7,EndPoint:2,NAK\n, IN  ,Add:7,EndPoint:2,NAK\n");
}

// A glitch of SE1 then SE0, a sample each, where the decoder's own grid reads
// no bit before that SE0:
//   - as the first change of a token's SYNC: the packet is left to the
//     second reading, which reads it whole;
//   - between a token and its handshake: the search goes on right after it,
//     where the handshake begins.
TEST(UsbLive, GlitchReadAsNoBits) {
    struct Case {
        const char* what;
        std::size_t packet;  // the glitch's place: this packet's start, moved by
        int offset;          // this many samples
    };
    const Case cases[] = {
        {"first change of a token", 0, 0},
        {"right before a handshake", 1, -4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Line line(UsbSpeed::Full);
        line.bus.inRefused(7, 2, usbpid::Nak);
        line.bus.idle(50);
        LiveOptions o = optionsFor(UsbSpeed::Full);
        o.timestamps = false;
        std::vector<std::uint8_t> bytes = line.wave.podBytes();
        const auto at = static_cast<std::size_t>(
            static_cast<std::int64_t>(line.bus.sent().at(c.packet).startSample) + c.offset);
        bytes[at] = 0x30;
        bytes[at + 1] = 0x00;
        EXPECT_EQ(runStream(bytes, o, static_cast<std::uint8_t>(line.bus.idleLevels())),
                  ", IN  ,Add:7,EndPoint:2,NAK\n");
    }
}

TEST(UsbLive, SofShownOrHidden) {
    for (bool show : {true, false}) {
        SCOPED_TRACE(show);
        Line line(UsbSpeed::Full);
        const std::uint8_t payload[] = {1, 2};
        line.bus.outTransaction(2, 1, usbpid::Data0, payload);
        line.bus.idle(10);
        line.bus.sof(0x7FF);
        line.bus.idle(10);
        line.bus.inRefused(2, 1, usbpid::Nak);
        LiveOptions o = optionsFor(UsbSpeed::Full);
        o.showSof = show;
        o.timestamps = false;
        EXPECT_EQ(line.decode(o),
                  show ? ", OUT ,Add:2,EndPoint:1,DATA0,01,02,ACK\n\n,SOF 2047, IN  "
                         ",Add:2,EndPoint:1,NAK\n"
                       : ", OUT ,Add:2,EndPoint:1,DATA0,01,02,ACK\n, IN  ,Add:2,EndPoint:1,NAK\n");
    }
}

TEST(UsbLive, FiltersHideOtherDevicesButNotSofs) {
    struct Case {
        std::uint32_t address, endpoint;
    };
    for (const Case c : {Case{5, 999}, Case{999, 1}, Case{5, 1}, Case{3, 999}, Case{6, 999}}) {
        SCOPED_TRACE(testing::Message() << c.address << "/" << c.endpoint);
        Line line(UsbSpeed::Full);
        const std::uint8_t payload[] = {0xAA, 0x55};
        line.bus.sof(1);
        line.bus.idle(10);
        line.bus.setupTransaction(3, 0, UsbSetupRequest{0x00, 5, 5, 0, 0});
        line.bus.idle(10);
        line.bus.inTransaction(3, 1, usbpid::Data1, payload);
        line.bus.idle(10);
        line.bus.sof(2);
        line.bus.idle(10);
        line.bus.outTransaction(5, 1, usbpid::Data0, payload);
        line.bus.idle(10);
        line.bus.inRefused(5, 2, usbpid::Stall);
        LiveOptions o = optionsFor(UsbSpeed::Full);
        o.addressFilter = c.address;
        o.endpointFilter = c.endpoint;
        const std::string text = line.decode(o);
        EXPECT_EQ(text, line.expected(o));
        EXPECT_NE(text.find(",SOF 1"), std::string::npos);
        EXPECT_NE(text.find(",SOF 2"), std::string::npos);
    }
}

TEST_P(Speeds, BusResetThenTraffic) {
    // 10 ms of SE0 is longer than a block at 8 MHz; 50 us is not.
    for (double reset : {50e-6, 10e-3}) {
        SCOPED_TRACE(reset);
        Line line(GetParam());
        line.bus.se0(reset / line.bus.bitTime());
        line.bus.idle(500);
        line.bus.setupTransaction(0, 0, UsbSetupRequest{0x80, 6, 0x0100, 0, 64});
        line.bus.idle(20);
        line.bus.inTransaction(0, 0, usbpid::Data1, std::vector<std::uint8_t>(8, 0x12));
        EXPECT_EQ(line.decode(), line.expected());
    }
}

TEST(UsbLive, LowSpeedKeepAliveBetweenTransactions) {
    Line line(UsbSpeed::Low);
    for (int i = 0; i < 4; ++i) {
        line.bus.endOfPacket();
        line.bus.idle(3);
        line.bus.inTransaction(1, 1, i % 2 ? usbpid::Data1 : usbpid::Data0,
                               std::vector<std::uint8_t>(3, 0xFF));
        line.bus.idle(3);
    }
    EXPECT_EQ(line.decode(), line.expected());
}

// ---- Seeded random traffic -------------------------------------------------

struct RandomCase {
    UsbSpeed speed;
    std::uint64_t seed;
    double seconds;
    bool showSof, decimal, timestamps;
    std::uint32_t address, endpoint;
};

void PrintTo(const RandomCase& c, std::ostream* os) {
    *os << speedName(c.speed) << " seed " << c.seed << " sof " << c.showSof << " decimal "
        << c.decimal << " filters " << c.address << "/" << c.endpoint;
}

class RandomTraffic : public ::testing::TestWithParam<RandomCase> {};

TEST_P(RandomTraffic, DecodesExactlyWhatWasSent) {
    const RandomCase c = GetParam();
    veltra::test::UsbTrafficShape shape;
    shape.load = 0.6;
    shape.tailBits = 50;
    const auto t =
        randomUsbTraffic(c.speed, c.speed == UsbSpeed::Full ? 24e6 : 8e6, c.seed, c.seconds, shape);
    UsbTraffic& traffic = *t;
    LiveOptions o = optionsFor(c.speed);
    o.showSof = c.showSof;
    o.decimal = c.decimal;
    o.timestamps = c.timestamps;
    o.addressFilter = c.address;
    o.endpointFilter = c.endpoint;
    ASSERT_GT(traffic.bus().sent().size(), 300u);
    const std::string got = runStream(traffic.wave().podBytes(), o,
                                      static_cast<std::uint8_t>(traffic.bus().idleLevels()));
    const std::string want = expectedText(traffic.bus().sent(), o);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(got, want);
}

INSTANTIATE_TEST_SUITE_P(
    Usb, RandomTraffic,
    ::testing::Values(RandomCase{UsbSpeed::Full, 11, 0.03, true, false, true, 999, 999},
                      RandomCase{UsbSpeed::Full, 12, 0.03, false, true, false, 999, 999},
                      RandomCase{UsbSpeed::Full, 13, 0.03, true, false, true, 17, 999},
                      RandomCase{UsbSpeed::Low, 21, 0.25, true, false, true, 999, 999},
                      RandomCase{UsbSpeed::Low, 22, 0.25, false, true, true, 999, 3}));

// A low-speed bus clock off the nominal rate by the whole tolerance that USB
// allows (1.5 %): the low-speed recovery follows every edge.
TEST(UsbLive, LowSpeedBusClockOffTheNominalRate) {
    struct Case {
        UsbSpeed speed;
        double offset;
    };
    for (const Case c : {Case{UsbSpeed::Low, 0.015}, Case{UsbSpeed::Low, -0.015}}) {
        SCOPED_TRACE(testing::Message() << speedName(c.speed) << " " << c.offset);
        const double rate = c.speed == UsbSpeed::Full ? 24e6 : 8e6;
        // Sampling at rate * (1 + offset) is a bus clock off by -offset.
        UsbTraffic traffic(c.speed, rate * (1.0 + c.offset), 41);
        traffic.runUntil(c.speed == UsbSpeed::Full ? 0.01 : 0.05);
        traffic.bus().idle(50);
        const LiveOptions o = optionsFor(c.speed);
        EXPECT_EQ(runStream(traffic.wave().podBytes(), o,
                            static_cast<std::uint8_t>(traffic.bus().idleLevels())),
                  expectedText(traffic.bus().sent(), o));
    }
}

// A bus clock off the pod's: random transactions with DATA packets of up to
// 64 bytes and a few of up to 1,023, at offsets within what full speed
// allows and at the whole low-speed tolerance. The bit grid follows the
// lines from change to change, so every packet comes out as it was sent.
// Full speed also as real lines look: edges jittered by 15 ns either way,
// and D+ and D- crossing apart, so that 15 % or 50 % of the J/K changes show
// one sample of SE0 or SE1.
// On real lines the tracked reading takes packets first, and checks them
// itself: a handshake with a byte after its PID is no whole packet there
// either.
TEST(UsbLive, RealLinesHandshakeWithAByteTooManyIsMarked) {
    Line line(UsbSpeed::Full);
    const std::vector<std::uint8_t> payload = sixRealLineTransactions(line, 2500);
    const std::uint8_t ackAndMore[] = {usbpid::Ack, 0x5A};
    for (int i = 0; i < 8; ++i) {
        line.bus.token(usbpid::In, 4, 3);
        line.bus.idle(4);
        line.bus.data(usbpid::Data1, payload);
        line.bus.idle(4);
        line.bus.packet(ackAndMore);
        line.bus.idle(8);
    }
    LiveOptions o = optionsFor(UsbSpeed::Full);
    o.timestamps = false;
    std::string bytes;
    for (std::uint8_t b : payload) {
        bytes += ',';
        bytes += "0123456789ABCDEF"[b >> 4];
        bytes += "0123456789ABCDEF"[b & 15];
    }
    std::string want;
    for (int i = 0; i < 6; ++i) want += ", IN  ,Add:4,EndPoint:3,DATA0" + bytes + ",ACK\n";
    for (int i = 0; i < 8; ++i)
        want += ", IN  ,Add:4,EndPoint:3,DATA1" + bytes + ",ACK,CRC ERROR\n";
    EXPECT_EQ(line.decode(o), want);
}

struct ClockCase {
    UsbSpeed speed;
    double ppm;
    std::uint64_t seed;
    double jitterNs = 0;
    double crossingShare = 0;
};

void PrintTo(const ClockCase& c, std::ostream* os) {
    *os << speedName(c.speed) << " " << c.ppm << " ppm, jitter " << c.jitterNs << " ns, "
        << c.crossingShare * 100 << " % crossings";
}

class BusClock : public ::testing::TestWithParam<ClockCase> {};

TEST_P(BusClock, DecodesExactlyWhatWasSent) {
    const ClockCase c = GetParam();
    const bool full = c.speed == UsbSpeed::Full;
    veltra::test::UsbTrafficShape shape;
    shape.ppm = c.ppm;
    shape.longChance = 0.03;
    shape.tailBits = 50;
    shape.jitterNs = c.jitterNs;
    shape.skewNs = veltra::test::usbSkewNsForShare(c.crossingShare, 24e6);
    const auto t = randomUsbTraffic(c.speed, full ? 24e6 : 8e6, c.seed, full ? 0.03 : 0.12, shape);
    UsbTraffic& traffic = *t;
    const LiveOptions o = optionsFor(c.speed);
    ASSERT_GT(traffic.bus().sent().size(), 200u);
    const std::string got = runStream(traffic.wave().podBytes(), o,
                                      static_cast<std::uint8_t>(traffic.bus().idleLevels()));
    const std::string want = expectedText(traffic.bus().sent(), o);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(got, want);
}

INSTANTIATE_TEST_SUITE_P(
    Usb, BusClock,
    ::testing::Values(ClockCase{UsbSpeed::Full, -2500, 51}, ClockCase{UsbSpeed::Full, -500, 52},
                      ClockCase{UsbSpeed::Full, 500, 53}, ClockCase{UsbSpeed::Full, 2500, 54},
                      ClockCase{UsbSpeed::Low, -15000, 55}, ClockCase{UsbSpeed::Low, 15000, 56},
                      ClockCase{UsbSpeed::Full, -2500, 151, 15, 0.15},
                      ClockCase{UsbSpeed::Full, -500, 152, 15, 0.15},
                      ClockCase{UsbSpeed::Full, 500, 153, 15, 0.15},
                      ClockCase{UsbSpeed::Full, 2500, 154, 15, 0.15},
                      ClockCase{UsbSpeed::Full, -2500, 155, 15, 0.5},
                      ClockCase{UsbSpeed::Full, -500, 156, 15, 0.5},
                      ClockCase{UsbSpeed::Full, 500, 157, 15, 0.5},
                      ClockCase{UsbSpeed::Full, 2500, 158, 15, 0.5},
                      // Tokens whose first reading slipped yet checks by
                      // chance: the choice between the readings decides.
                      ClockCase{UsbSpeed::Full, -500, 3001, 15, 0.15},
                      ClockCase{UsbSpeed::Full, 2500, 3007, 15, 0.15}));

// The full-speed recovery's eight-bits-at-a-time path must give exactly what
// the bit-by-bit rule gives, also where it has to hand over: bit cells that
// drift across the sample grid (a bus clock 0.3 % off), glitches of one
// sample on either line, SE0 and SE1 inside packets.
TEST(UsbLive, WideBitPathMatchesBitByBit) {
    for (std::uint64_t seed : {31, 32, 33}) {
        UsbTraffic traffic(UsbSpeed::Full,
                           24e6 * (1.0 + 0.003 * (static_cast<double>(seed) - 32.0)), seed);
        traffic.load = 0.8;
        traffic.runUntil(0.02);
        auto stream = traffic.wave().podBytes();
        std::mt19937 rng(static_cast<unsigned>(seed));
        for (int i = 0; i < 3000; ++i) stream[rng() % stream.size()] ^= (rng() & 1) ? 0x10 : 0x20;
        LiveOptions o = optionsFor(UsbSpeed::Full);
        const std::string wide = runStream(stream, o, 0x10, true);
        const std::string narrow = runStream(stream, o, 0x10, false);
        EXPECT_GT(wide.size(), 1000u);
        EXPECT_EQ(wide, narrow) << "seed " << seed;
    }
}

// On real lines the tracked reading takes eight bits at a time, crossings at
// bit centres included (also several in a row, where every other one takes
// the change before it), by the same rules as bit by bit, and finds where a
// SYNC puts the first bit's centre as sample by sample: the bus clock it
// follows is the same after every block, and so is the text. (The text alone
// would hide most faults: a packet misread comes out all the same from the
// readings after it.) Busy traffic with the bus clock off and 15 %, 50 % or
// 85 % of the J/K changes crossing through a sample of SE0 or SE1.
TEST(UsbLive, TrackedReadingAtOnceMatchesBitByBit) {
    struct Lines {
        double ppm, crossingShare;
    };
    for (const Lines c : {Lines{540, 0.15}, Lines{-2500, 0.5}, Lines{2500, 0.85}}) {
        veltra::sim::UsbRealLines lines;
        lines.offsetPpm = c.ppm;
        lines.skewSeconds = c.crossingShare / 24e6;
        lines.jitterSeconds = 15e-9;
        const std::vector<std::uint8_t> stream =
            veltra::sim::usbRealLineTraffic(lines, 16 * kBlock, 42);
        std::string text[2];
        std::vector<std::int32_t> clocks[2];
        for (const bool wide : {false, true})
            text[wide] = runStreamWith(
                stream, optionsFor(UsbSpeed::Full), 0x10,
                [&](LiveDecoder& d) { d.setTrackedWide(wide); },
                [&](LiveDecoder& d) { clocks[wide].push_back(d.trackedBusClock()); });
        EXPECT_GT(text[1].size(), 10'000u);
        EXPECT_EQ(clocks[0], clocks[1]) << c.crossingShare * 100 << " % crossings";
        EXPECT_EQ(text[0], text[1]) << c.crossingShare * 100 << " % crossings";
    }
}

// A second reading given up early (noise, disturbed lines, traffic at
// another rate) is read whole only for its text: where it has none, the
// decoder goes on without, and prints just what reading it whole prints.
TEST(UsbLive, TextlessSecondReadingsGiveTheSameText) {
    using veltra::sim::UsbHostileLines;
    std::size_t shown = 0;
    for (const UsbHostileLines kind :
         {UsbHostileLines::RandomStates, UsbHostileLines::ThirdRateDisturbed,
          UsbHostileLines::TripleRate, UsbHostileLines::EveryOtherDisturbed}) {
        const std::vector<std::uint8_t> stream =
            veltra::sim::usbHostileLines(kind, 10 * kBlock, 42);
        std::string text[2];
        for (const bool whole : {false, true})
            text[whole] = runStreamWith(
                stream, optionsFor(UsbSpeed::Full), 0x10,
                [&](LiveDecoder& d) { d.setReadTextlessWhole(whole); }, [](LiveDecoder&) {});
        shown += text[1].size();
        EXPECT_EQ(text[0], text[1]) << veltra::sim::usbHostileLinesName(kind);
    }
    EXPECT_GT(shown, 1000u);
}

// Starts that cannot begin a packet come every few samples on noise and
// disturbed lines, and the decoder passes over them in a loop of their own,
// many of them on the answer of the path that the traces of the starts
// before took: the text is that of each start tested alone. (On lines that
// glitch every few samples the path answers nearly every start.)
TEST(UsbLive, StartsPassedOnThePathGiveTheSameText) {
    using veltra::sim::UsbHostileLines;
    std::size_t shown = 0;
    for (const UsbHostileLines kind :
         {UsbHostileLines::RandomStates, UsbHostileLines::ThirdRateDisturbed,
          UsbHostileLines::TripleRate, UsbHostileLines::EveryOtherDisturbed,
          UsbHostileLines::GlitchesAndJ}) {
        const std::vector<std::uint8_t> stream = veltra::sim::usbHostileLines(kind, 6 * kBlock, 42);
        std::string text[2];
        for (const bool alone : {false, true})
            text[alone] = runStreamWith(
                stream, optionsFor(UsbSpeed::Full), 0x10,
                [&](LiveDecoder& d) {
                    if (alone) d.testEveryStartAlone();
                },
                [](LiveDecoder&) {});
        shown += text[1].size();
        EXPECT_EQ(text[0], text[1]) << veltra::sim::usbHostileLinesName(kind);
    }
    EXPECT_GT(shown, 1000u);
}

// A first reading followed to its end without its bits (setSkim: on or off)
// ends where reading all its bits ends it, after as many codes: the search
// goes on from the same place, so the text and the start carried into each
// block are the same. On hostile lines, and on real lines, where such
// readings are rare and a packet follows each of them closely.
void expectSkimmedReadingsEndWhereWholeReadingsEnd(
    const std::function<void(LiveDecoder&, bool)>& setSkim) {
    using veltra::sim::UsbHostileLines;
    struct Lines {
        const char* name;
        std::vector<std::uint8_t> stream;
    };
    veltra::sim::UsbRealLines real;
    real.offsetPpm = 2500;
    real.skewSeconds = 0.85 / 24e6;
    real.jitterSeconds = 15e-9;
    std::vector<Lines> sets;
    for (const UsbHostileLines kind :
         {UsbHostileLines::RandomStates, UsbHostileLines::ThirdRateDisturbed,
          UsbHostileLines::TripleRate, UsbHostileLines::EveryOtherDisturbed})
        sets.push_back({veltra::sim::usbHostileLinesName(kind),
                        veltra::sim::usbHostileLines(kind, 12 * kBlock, 42)});
    sets.push_back({"real lines", veltra::sim::usbRealLineTraffic(real, 12 * kBlock, 42)});
    std::size_t shown = 0;
    for (const Lines& set : sets) {
        std::string text[2];
        std::vector<std::uint32_t> carried[2];
        for (const bool skim : {false, true})
            text[skim] = runStreamWith(
                set.stream, optionsFor(UsbSpeed::Full), 0x10,
                [&](LiveDecoder& d) { setSkim(d, skim); },
                [&](LiveDecoder& d) { carried[skim].push_back(d.carriedStart()); });
        shown += text[1].size();
        EXPECT_EQ(carried[0], carried[1]) << set.name;
        EXPECT_EQ(text[0], text[1]) << set.name;
    }
    EXPECT_GT(shown, 10'000u);
}

// A first reading whose SYNC is bad (noise, traffic at another rate, lines
// disturbed).
TEST(UsbLive, BadSyncReadingsEndWhereWholeReadingsEnd) {
    expectSkimmedReadingsEndWhereWholeReadingsEnd(
        [](LiveDecoder& d, bool skim) { d.setSkimBadSync(skim); });
}

// A first reading whose SYNC is good but whose PID names no packet (traffic
// at another rate mostly): it shows nothing whatever its later bits, but
// where it ends still decides where the search goes on.
TEST(UsbLive, UnknownPidReadingsEndWhereWholeReadingsEnd) {
    expectSkimmedReadingsEndWhereWholeReadingsEnd(
        [](LiveDecoder& d, bool skim) { d.setSkimUnknownPid(skim); });
}

// Whatever the lines do, the decoder stays inside its window (the window is
// the decoder's last member, so the sanitizer build sees any read beyond
// it): noise, lines stuck in SE0 or SE1, and SE0s that end in the window's
// last samples. Afterwards it is back on the bus: the next transaction
// comes out exactly, time stamp included.
TEST_P(Speeds, AnyLineStatesStayInsideTheWindow) {
    constexpr int kRounds = 400;
    std::mt19937 rng(9);
    Capture out;
    auto decoder = std::make_unique<LiveDecoder>(out);
    LiveOptions o = optionsFor(GetParam());
    decoder->reset(o);
    std::uint8_t* w = decoder->window();
    const std::uint8_t states[] = {0x00, 0x10, 0x20, 0x30};
    for (int round = 0; round < kRounds; ++round) {
        std::uint8_t* second = w + kBlock;
        switch (round % 4) {
            case 0:  // noise
                for (std::size_t i = 0; i < kBlock; ++i)
                    second[i] = states[rng() % 4] | static_cast<std::uint8_t>(rng() & 0xC7);
                break;
            case 1:  // one state throughout
                std::memset(second, states[round / 4 % 4], kBlock);
                break;
            default: {  // J/K bits, then an SE0 from the first half that ends
                        // (or not) in the window's last samples
                for (std::size_t i = 0; i < kBlock; ++i) second[i] = (rng() % 3) ? 0x10 : 0x20;
                const std::size_t from = kBlock - 1 - rng() % 2000;
                const std::size_t to = 2 * kBlock - rng() % 14;
                std::memset(w + from, 0, kBlock - from);
                std::memset(second, 0, to - kBlock);
                break;
            }
        }
        decoder->decode();
        std::memcpy(w, second, kBlock);
    }

    // Noise that looks like the start of a packet is read on for up to the
    // longest packet, so the transaction comes 10,000 idle bits later. Time
    // counts from the first block decoded: one block a round before the
    // traffic's own time.
    Line line(GetParam());
    line.bus.idle(10'000);
    line.bus.setupTransaction(9, 0, UsbSetupRequest{0x80, 6, 0x0100, 0, 18});
    line.bus.idle(50);
    const std::size_t before = out.all.size();
    veltra::test::feedWindowStream(
        line.wave.podBytes(), kBlock, static_cast<std::uint8_t>(line.bus.idleLevels()),
        [&] { return w + kBlock; },
        [&] {
            decoder->decode();
            std::memcpy(w, w + kBlock, kBlock);
        });
    const double rate = GetParam() == UsbSpeed::Full ? 24e6 : 8e6;
    const double start = static_cast<double>(kRounds * kBlock) / rate + line.timeOf(0, rate);
    const std::string tail = out.all.substr(before);
    EXPECT_EQ(tail.substr(tail.find_last_of('\n', tail.size() - 2) + 1),
              fmt("%f", start) +
                  ",SETUP,Add:9,EndPoint:0,GET DESCRIPTOR DEVICE,Length:18,DATA0,"
                  "80,06,00,01,00,00,12,00,ACK\n");
}

// ---- Through the plug-in's exports and the skeleton ------------------------

// Each test starts with an empty ring and an open output file.
class UsbLiveExports : public veltra::test::LiveFileTest {};

// An OUT transaction whose DATA1 holds a line end, a zero and 0xFF, then
// the idle bus: its samples and the idle lines.
struct OutTransaction {
    std::vector<std::uint8_t> stream;
    std::uint8_t idle;
};
OutTransaction outTransactionOfFourBytes() {
    Line line(UsbSpeed::Full);
    const std::uint8_t payload[] = {0x0D, 0x0A, 0x00, 0xFF};
    line.bus.outTransaction(7, 2, usbpid::Data1, payload);
    line.bus.idle(50);
    return {line.wave.podBytes(), static_cast<std::uint8_t>(line.bus.idleLevels())};
}

TEST_F(UsbLiveExports, RawBytesReachTheRingButNotTheFile) {
    const OutTransaction t = outTransactionOfFourBytes();

    USBDecodeLiveReset(1, 1, 0, 0, 1, 0, 0, 0, 999, 999);
    veltra::usb::PrepareWindow();
    for (std::size_t k = 0; k < 2; ++k) {
        std::uint8_t* second = veltra::usb::SampleWindow() + kBlock;
        std::memset(second, t.idle, kBlock);
        if (k == 0) std::memcpy(second, t.stream.data(), t.stream.size());
        veltra::usb::DecodeBlock();
    }
    ASSERT_EQ(CloseVeltraFile(), 1);
    static const char kRing[] =
        ", OUT ,Add:7,EndPoint:2,DATA1\x0D\x0A\x00\xFF"
        ",ACK\n";
    EXPECT_EQ(drainRing(), std::string(kRing, sizeof kRing - 1));
    EXPECT_EQ(readFile(path_), ", OUT ,Add:7,EndPoint:2,DATA1,ACK\r\n");
}

// The packets' texts are collected while a decode runs: the exported decode
// (the window as the host left it, not moved on) hands them on by the time
// it returns, as the worker's step does.
TEST_F(UsbLiveExports, ExportedDecodeHandsItsTextOnBeforeItReturns) {
    const OutTransaction t = outTransactionOfFourBytes();

    USBDecodeLiveReset(1, 0, 0, 0, 0, 0, 0, 0, 999, 999);
    std::uint8_t* w = veltra::usb::SampleWindow();
    std::memset(w, t.idle, 2 * kBlock);
    std::memcpy(w, t.stream.data(), t.stream.size());
    USBDecodeLive();
    EXPECT_EQ(drainRing(), ", OUT ,Add:7,EndPoint:2,DATA1,0D,0A,00,FF,ACK\n");
}

}  // namespace

namespace {

// Recordings of real full-speed devices (tests/data/usb-real), streamed to
// the decoder block by block as the plug-in's worker thread does: lines that
// cross a sample apart, edges that wobble by a sample, a bus clock off
// nominal. Every packet of the recording's list comes out, in order.
class UsbLiveRecording : public ::testing::TestWithParam<const char*> {};

TEST_P(UsbLiveRecording, EveryPacketOfTheListInOrder) {
    const std::vector<std::uint8_t> samples = veltra::test::usbRecordingSamples(GetParam());
    const std::vector<std::string> want = veltra::test::usbRecordingPackets(GetParam());
    ASSERT_GT(samples.size(), 90'000u);
    ASSERT_GT(want.size(), 100u);
    LiveOptions o = optionsFor(UsbSpeed::Full);
    o.timestamps = false;
    for (const bool wide : {true, false})
        EXPECT_EQ(veltra::test::usbPacketLines(runStream(samples, o, UsbBus::kDPlus, wide)), want)
            << (wide ? "eight bits at a time" : "bit by bit");
}

INSTANTIATE_TEST_SUITE_P(RealDevices, UsbLiveRecording,
                         ::testing::Values("cp2102-setup-fs", "failed-setup-fs"),
                         [](const auto& p) {
                             std::string n = p.param;
                             for (char& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

}  // namespace
