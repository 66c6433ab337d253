// USBDecode (the older USB decoder, one byte a sample, usb.txt in the
// current folder) on synthesised traffic: the heading line, exact
// transaction texts, the caller's array (time bytes, a full array), unknown
// PIDs, full-speed bus resets against ends of packet, low speed without
// resets, SOF lines, bad arguments, and seeded random traffic decoded to
// exactly what was sent, text and array.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "../common/usb_traffic.h"
#include "decoder_fixture.h"
#include "decoders/decode_frame.h"
#include "sim/usb.h"
#include "usb_request_text.h"
#include "veltra.h"

namespace {

using veltra::sim::UsbBus;
using veltra::sim::UsbPacketRecord;
using veltra::sim::UsbSetupRequest;
using veltra::sim::UsbSpeed;
namespace usbpid = veltra::sim::usbpid;

// D+ on bit 1, D- on bit 6 of each sample byte.
constexpr int kDp = 1, kDm = 6;

// 24 idle bits: at 24 MHz full speed the first packet starts at sample 48.
struct Bus : veltra::test::UsbLine {
    explicit Bus(UsbSpeed speed = UsbSpeed::Full, double rate = 24e6)
        : UsbLine(speed, rate, UsbBus::channel(kDp), UsbBus::channel(kDm), 24) {}
};

struct Args {
    std::int32_t endpoint = 999, address = 999;
    std::int32_t speed = 1, rateCode = 247, showSof = 1;
    std::int32_t first = 0, end = -1;
};

// Each test runs in a folder of its own, as usb.txt goes to the current one.
class OlderUsb : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_ = std::filesystem::current_path();
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name)
            if (c == '/') c = '_';
        dir_ = std::filesystem::path(::testing::TempDir()) /
               ("veltra_usbdecode_" + std::to_string(::getpid()) + "_" + name);
        std::filesystem::create_directories(dir_);
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        std::filesystem::current_path(saved_);
        std::filesystem::remove_all(dir_);
    }

    std::int32_t decode(const std::vector<std::uint8_t>& samples, Args a = {},
                        std::size_t arraySize = 1 << 20) {
        array.assign(arraySize, 0xEE);
        if (a.end < 0) a.end = static_cast<std::int32_t>(samples.size());
        const std::int32_t n =
            USBDecode(samples.data(), static_cast<std::int32_t>(samples.size()), a.endpoint,
                      a.address, array.data(), static_cast<std::int32_t>(arraySize), a.first, a.end,
                      kDp, kDm, a.speed, a.rateCode, a.showSof);
        if (n >= 0 && static_cast<std::size_t>(n) <= array.size())
            array.resize(static_cast<std::size_t>(n));
        return n;
    }
    // usb.txt with CR LF checked and turned back into LF.
    std::string text() const { return veltra::test::lfText(veltra::test::readFile("usb.txt")); }

    std::vector<std::uint8_t> array;

  private:
    std::filesystem::path saved_;
    std::filesystem::path dir_;
};

constexpr const char* kAll = "Showing all address\n";

TEST_F(OlderUsb, OutTransaction) {
    Bus b;
    const std::uint8_t payload[] = {0x01, 0xAB};
    b.bus.outTransaction(2, 1, usbpid::Data0, payload);
    EXPECT_EQ(decode(b.bytes()), 6);
    EXPECT_EQ(text(),
              std::string(kAll) + " 0000000000 OUT    Add:2  EndPoint:1 DATA0 01 AB  ACK \n");
    EXPECT_EQ(array, (std::vector<std::uint8_t>{0, 0, 0, 0, 0x01, 0xAB}));
}

// Packets whose CRC was corrupted on the wire are read again, and printed
// once, marked as not whole; their bytes stay out of the array, which takes
// the next DATA packet that checks as the first.
TEST_F(OlderUsb, PacketsWithCorruptedCrcsArePrintedOnceAndMarked) {
    Bus b;
    veltra::test::usbTransactionWithCorruptedCrcs(b.bus);
    const std::uint8_t good[] = {0x01, 0xAB};
    b.bus.idle(10);
    b.bus.outTransaction(5, 1, usbpid::Data0, good);
    EXPECT_EQ(decode(b.bytes()), 6);
    EXPECT_EQ(text(),
              std::string(kAll) +
                  " 0000000000 OUT    Add:5  EndPoint:1 CRC ERROR DATA1 A1 B2 C3 CRC ERROR  "
                  "ACK \n 0000000000 OUT    Add:5  EndPoint:1 DATA0 01 AB  ACK \n");
    EXPECT_EQ(array, (std::vector<std::uint8_t>{0, 0, 0, 0, 0x01, 0xAB}));
}

TEST_F(OlderUsb, SetupTransactionStartsALine) {
    Bus b;
    UsbSetupRequest req;
    req.requestType = 0x80;
    req.request = 6;
    req.value = 0x0100;
    req.length = 18;
    b.bus.setupTransaction(0, 0, req);
    EXPECT_EQ(decode(b.bytes()), 12);
    EXPECT_EQ(text(), std::string(kAll) +
                          " \n0000000000 SETUP  Add:0  EndPoint:0 GET DESCRIPTOR DEVICE Length:18"
                          "DATA0 80 06 00 01 00 00 12 00  ACK \n");
}

// A SETUP whose DATA packet is too short for the request fields: no request
// is named from bits that never came.
TEST_F(OlderUsb, ShortSetupDataNamesNoRequest) {
    Bus b;
    const std::uint8_t two[] = {0x80, 0x06};
    b.bus.token(usbpid::Setup, 1, 0);
    b.bus.idle(4);
    b.bus.data(usbpid::Data0, two);
    b.bus.idle(4);
    b.bus.handshake(usbpid::Ack);
    EXPECT_EQ(decode(b.bytes()), 6);
    EXPECT_EQ(text(),
              std::string(kAll) + " \n0000000000 SETUP  Add:1  EndPoint:0 DATA0 80 06  ACK \n");
}

TEST_F(OlderUsb, HeadingAndAddressFilter) {
    struct Case {
        std::int32_t address;
        const char* text;
    };
    const Case cases[] = {
        {999,
         "Showing all address\n IN     Add:2  EndPoint:1 DATA1 22  ACK \n IN     Add:5  EndPoint:3 "
         "DATA1 55  ACK \n"},
        {5, "Showing only device address 5\n IN     Add:5  EndPoint:3 DATA1 55  ACK \n"},
        {7, "Showing only device address 7\n"},
    };
    Bus b;
    const std::uint8_t two[] = {0x22}, five[] = {0x55};
    b.bus.inTransaction(2, 1, usbpid::Data1, two);
    b.bus.idle(4);
    b.bus.inTransaction(5, 3, usbpid::Data1, five);
    const auto samples = b.bytes();
    for (const Case& c : cases) {
        Args a;
        a.address = c.address;
        decode(samples, a);
        std::string t = text();
        // The times are all 0 ms here.
        for (std::size_t at; (at = t.find("0000000000 ")) != std::string::npos;) t.erase(at, 11);
        EXPECT_EQ(t, c.text) << c.address;
    }
}

struct TimeCase {
    std::uint32_t start;
    std::vector<std::uint8_t> timeBytes;
    const char* timeText;
};

class OlderUsbTime : public OlderUsb, public ::testing::WithParamInterface<TimeCase> {};

// An OUT transaction whose token starts at the given sample (24 MHz): its
// time text, and the time bytes before the DATA bytes in the array.
TEST_P(OlderUsbTime, TimeTextAndBytes) {
    const TimeCase& c = GetParam();
    Bus b;
    const std::uint8_t payload[] = {0x42};
    b.bus.outTransaction(1, 0, usbpid::Data0, payload);
    const auto packet = b.bytes();
    // The packet moved so that its first edge (sample 48) lands on start;
    // the bus idles in J before it.
    std::vector<std::uint8_t> samples(c.start - 48, packet[0]);
    samples.insert(samples.end(), packet.begin(), packet.end());
    Args a;
    a.first = static_cast<std::int32_t>(c.start - 1000);
    EXPECT_EQ(decode(samples, a), 5);
    std::vector<std::uint8_t> expect = c.timeBytes;
    expect.push_back(0x42);
    EXPECT_EQ(array, expect);
    EXPECT_EQ(text(),
              std::string(kAll) + " " + c.timeText + " OUT    Add:1  EndPoint:0 DATA0 42  ACK \n");
}

INSTANTIATE_TEST_SUITE_P(Starts, OlderUsbTime,
                         ::testing::Values(TimeCase{48'000, {0x02, 0, 0, 0}, "0000000002"},
                                           TimeCase{48'000'000, {0xD0, 0x07, 0, 0}, "0000002000"}));

TEST_F(OlderUsb, FullArrayKeepsItsSizeTextHasAll) {
    Bus b;
    const std::uint8_t payload[] = {0x10, 0x20, 0x30, 0x40};
    b.bus.inTransaction(3, 2, usbpid::Data0, payload);
    EXPECT_EQ(decode(b.bytes(), {}, 6), 6);
    EXPECT_EQ(array, (std::vector<std::uint8_t>{0, 0, 0, 0, 0x10, 0x20}));
    EXPECT_NE(text().find("DATA0 10 20 30 40  ACK"), std::string::npos);
    // An array of no bytes, or none at all, stores nothing.
    EXPECT_EQ(decode(b.bytes(), {}, 0), 0);
    const auto samples = b.bytes();
    const auto n = static_cast<std::int32_t>(samples.size());
    EXPECT_EQ(USBDecode(samples.data(), n, 999, 999, nullptr, 100, 0, n, kDp, kDm, 1, 247, 1), 0);
}

TEST_F(OlderUsb, UnknownPidIsAnInvalidToken) {
    Bus b;
    // First four PID bits 1 1 1 1.
    b.bus.lineBits(std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0}, true);
    Args a;
    a.address = 3;  // no filters apply
    EXPECT_EQ(decode(b.bytes(), a), 0);
    EXPECT_EQ(text(), "Showing only device address 3\nInvalid Token \n");
}

TEST_F(OlderUsb, SofLineHasNoLineEnd) {
    Bus b;
    b.bus.sof(291);
    b.bus.idle(4);
    b.bus.inRefused(4, 0, usbpid::Nak);
    decode(b.bytes());
    EXPECT_EQ(text(), std::string(kAll) +
                          " 0000000000 SOF   291 0000000000 IN     Add:4  EndPoint:0 NAK \n");
    Args a;
    a.showSof = 0;
    decode(b.bytes(), a);
    EXPECT_EQ(text(), std::string(kAll) + " 0000000000 IN     Add:4  EndPoint:0 NAK \n");
}

struct Se0Case {
    const char* name;
    std::int32_t speed;
    int samples;
    bool reset;
};
void PrintTo(const Se0Case& c, std::ostream* os) {
    *os << c.name;
}

class OlderUsbSe0 : public OlderUsb, public ::testing::WithParamInterface<Se0Case> {};

// An SE0 from the idle bus, then a NAK'd IN. At full speed 7 samples of SE0
// from the bit's sample point are a bus reset; low speed has none.
TEST_P(OlderUsbSe0, ResetOrEndOfPacket) {
    const Se0Case& c = GetParam();
    Bus b(c.speed ? UsbSpeed::Full : UsbSpeed::Low);
    const std::uint32_t mask = UsbBus::channel(kDp) | UsbBus::channel(kDm);
    b.wave.setBits(mask, 0);
    b.wave.advanceSamples(c.samples);
    b.wave.setBits(mask, b.bus.idleLevels());
    b.bus.idle(10);
    b.bus.inRefused(4, 0, usbpid::Nak);
    Args a;
    a.speed = c.speed;
    decode(b.bytes(), a);
    EXPECT_EQ(text(), std::string(kAll) + (c.reset ? "USB RESET\n" : "") +
                          " 0000000000 IN     Add:4  EndPoint:0 NAK \n");
}

INSTANTIATE_TEST_SUITE_P(Lengths, OlderUsbSe0,
                         ::testing::Values(Se0Case{"Full6", 1, 6, false},
                                           Se0Case{"Full7", 1, 7, true},
                                           Se0Case{"Full5000", 1, 5000, true},
                                           Se0Case{"Low2000", 0, 2000, false}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(OlderUsb, Se0NearTheEndIndexIsAReset) {
    Bus b;
    b.bus.inRefused(4, 0, usbpid::Nak);
    b.bus.idle(4);
    b.bus.se0(2);
    const auto samples = b.bytes();
    // The range ends 3 samples into the SE0.
    std::size_t se0 = samples.size() - 1;
    while ((samples[se0] & 0x42) != 0) --se0;
    while ((samples[se0 - 1] & 0x42) == 0) --se0;
    Args a;
    a.end = static_cast<std::int32_t>(se0 + 3);
    decode(samples, a);
    EXPECT_EQ(text(), std::string(kAll) + " 0000000000 IN     Add:4  EndPoint:0 NAK \nUSB RESET\n");
}

TEST_F(OlderUsb, BadArgumentsWriteNothing) {
    Bus b;
    b.bus.handshake(usbpid::Ack);
    const auto samples = b.bytes();
    struct Case {
        std::int32_t rateCode, dp, dm;
    };
    for (const Case c :
         {Case{250, kDp, kDm}, Case{0, kDp, kDm}, Case{247, 8, kDm}, Case{247, kDp, -1}}) {
        std::uint8_t out[16];
        EXPECT_EQ(
            USBDecode(samples.data(), static_cast<std::int32_t>(samples.size()), 999, 999, out, 16,
                      0, static_cast<std::int32_t>(samples.size()), c.dp, c.dm, 1, c.rateCode, 1),
            0);
        EXPECT_FALSE(std::filesystem::exists("usb.txt"));
    }
}

TEST_F(OlderUsb, RangeArguments) {
    Bus b;
    b.bus.inRefused(4, 0, usbpid::Nak);
    const auto samples = b.bytes();
    const auto n = static_cast<std::int32_t>(samples.size());
    const std::string nak = std::string(kAll) + " 0000000000 IN     Add:4  EndPoint:0 NAK \n";
    struct Case {
        std::int32_t first, end, count;
        bool decoded;
    };
    // Exchanged ends, a negative first index, an end beyond the buffer; a
    // buffer said to be shorter than the traffic; a count of 0.
    // The extremes: counts of INT32_MIN and -1 read nothing, the widest
    // range reads everything.
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    for (const Case c :
         {Case{n, -5, n, true}, Case{-100, n + 1000, n, true}, Case{0, n, 100, false},
          Case{0, n, 0, false}, Case{0, kMax, kMin, false}, Case{0, kMax, -1, false},
          Case{kMin, kMax, n, true}, Case{kMax, kMin, n, true}}) {
        std::uint8_t out[16];
        EXPECT_EQ(USBDecode(samples.data(), c.count, 999, 999, out, 16, c.first, c.end, kDp, kDm, 1,
                            247, 1),
                  0);
        EXPECT_EQ(text(), c.decoded ? nak : std::string(kAll))
            << c.first << " " << c.end << " " << c.count;
    }
}

// ---- Seeded random traffic -----------------------------------------------

struct RandomCase {
    const char* name;
    UsbSpeed speed;
    double rate;
    std::int32_t rateCode;
    std::uint64_t seed;
    double seconds;
    double resets;
    // The bus clock off the nominal, and the chance of a DATA packet of up
    // to 1,023 bytes (full speed).
    double ppm = 0;
    double longChance = 0;
    // Real lines: edges moved by up to this much either way, and D+ and D-
    // crossing apart, so that this share of the J/K changes shows one sample
    // of SE0 or SE1.
    double jitterNs = 0;
    double crossingShare = 0;
};
void PrintTo(const RandomCase& c, std::ostream* os) {
    *os << c.name;
}

class OlderUsbRandom : public OlderUsb, public ::testing::WithParamInterface<RandomCase> {};

TEST_P(OlderUsbRandom, DecodesExactlyWhatWasSent) {
    const RandomCase& c = GetParam();
    const auto traffic =
        veltra::test::randomUsbTraffic(c.speed, c.rate, c.seed, c.seconds,
                                       {c.ppm, c.longChance, c.resets, 0.8, 20, c.jitterNs,
                                        veltra::test::usbSkewNsForShare(c.crossingShare, c.rate)},
                                       UsbBus::channel(kDp), UsbBus::channel(kDm));
    const auto samples = traffic->wave().podBytes();
    const auto& sent = traffic->bus().sent();
    ASSERT_GT(sent.size(), 200u);

    std::string text = kAll;
    std::vector<std::uint8_t> bytes;
    bool setup = false;
    char b[64];
    for (const UsbPacketRecord& r : sent) {
        const auto ms =
            static_cast<std::uint32_t>(r.startSample * 1000 / static_cast<std::uint64_t>(c.rate));
        if (r.reset) {
            text += "USB RESET\n";
            continue;
        }
        switch (r.pid) {
            case usbpid::Setup:
            case usbpid::Out:
            case usbpid::In:
                std::snprintf(b, sizeof b, r.pid == usbpid::Setup ? " \n%010u " : " %010u ", ms);
                text += b;
                text += r.pid == usbpid::Setup ? "SETUP "
                        : r.pid == usbpid::Out ? "OUT   "
                                               : "IN    ";
                std::snprintf(b, sizeof b, " Add:%d  EndPoint:%d ", r.address, r.endpoint);
                text += b;
                setup = r.pid == usbpid::Setup;
                break;
            case usbpid::Sof:
                std::snprintf(b, sizeof b, " %010u SOF   %d", ms, r.frame);
                text += b;
                setup = false;
                break;
            case usbpid::Data0:
            case usbpid::Data1:
                if (setup) text += veltra::test::usbRequestText(r.data);
                setup = false;
                text += r.pid == usbpid::Data0 ? "DATA0 " : "DATA1 ";
                for (int k = 0; k < 4; ++k)
                    bytes.push_back(static_cast<std::uint8_t>(ms >> (8 * k)));
                for (std::uint8_t v : r.data) {
                    std::snprintf(b, sizeof b, "%02X ", v);
                    text += b;
                    bytes.push_back(v);
                }
                text += " ";
                break;
            case usbpid::Ack:
                text += "ACK \n";
                break;
            case usbpid::Nak:
                text += "NAK \n";
                break;
            case usbpid::Stall:
                text += "STALL \n";
                break;
        }
    }
    Args a;
    a.speed = c.speed == UsbSpeed::Full;
    a.rateCode = c.rateCode;
    EXPECT_EQ(decode(samples, a), static_cast<std::int32_t>(bytes.size()));
    const std::string got = this->text();
    ASSERT_EQ(got.size(), text.size());
    EXPECT_EQ(got, text);
    EXPECT_EQ(array, bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, OlderUsbRandom,
    ::testing::Values(
        RandomCase{"Full24MHz", UsbSpeed::Full, 24e6, 247, 21, 0.004, 0.02},
        RandomCase{"Full12MHz", UsbSpeed::Full, 12e6, 127, 22, 0.004, 0.02},
        // Low speed knows no bus reset.
        RandomCase{"Low24MHz", UsbSpeed::Low, 24e6, 247, 23, 0.03, 0.0},
        // A bus clock off the pod's: the grid follows it.
        RandomCase{"Full24MHzMinus2500ppm", UsbSpeed::Full, 24e6, 247, 81, 0.01, 0.02, -2500, 0.03},
        RandomCase{"Full24MHzMinus500ppm", UsbSpeed::Full, 24e6, 247, 82, 0.01, 0.02, -500, 0.03},
        RandomCase{"Full24MHzPlus500ppm", UsbSpeed::Full, 24e6, 247, 83, 0.01, 0.02, 500, 0.03},
        RandomCase{"Full24MHzPlus2500ppm", UsbSpeed::Full, 24e6, 247, 84, 0.01, 0.02, 2500, 0.03},
        // Real lines at 24 MHz: jitter, and crossings of the two lines a
        // sample wide at 15 % and 50 % of the changes.
        RandomCase{"Full24MHzMinus2500ppmJitter15ns15PercentCrossings", UsbSpeed::Full, 24e6, 247,
                   181, 0.01, 0.02, -2500, 0.03, 15, 0.15},
        RandomCase{"Full24MHzMinus500ppmJitter15ns15PercentCrossings", UsbSpeed::Full, 24e6, 247,
                   182, 0.01, 0.02, -500, 0.03, 15, 0.15},
        RandomCase{"Full24MHzPlus500ppmJitter15ns15PercentCrossings", UsbSpeed::Full, 24e6, 247,
                   183, 0.01, 0.02, 500, 0.03, 15, 0.15},
        RandomCase{"Full24MHzPlus2500ppmJitter15ns15PercentCrossings", UsbSpeed::Full, 24e6, 247,
                   184, 0.01, 0.02, 2500, 0.03, 15, 0.15},
        RandomCase{"Full24MHzMinus2500ppmJitter15ns50PercentCrossings", UsbSpeed::Full, 24e6, 247,
                   185, 0.01, 0.02, -2500, 0.03, 15, 0.5},
        RandomCase{"Full24MHzMinus500ppmJitter15ns50PercentCrossings", UsbSpeed::Full, 24e6, 247,
                   186, 0.01, 0.02, -500, 0.03, 15, 0.5},
        RandomCase{"Full24MHzPlus500ppmJitter15ns50PercentCrossings", UsbSpeed::Full, 24e6, 247,
                   187, 0.01, 0.02, 500, 0.03, 15, 0.5},
        RandomCase{"Full24MHzPlus2500ppmJitter15ns50PercentCrossings", UsbSpeed::Full, 24e6, 247,
                   188, 0.01, 0.02, 2500, 0.03, 15, 0.5},
        // Tokens whose first reading slipped yet checks by chance (a CRC5
        // lets one wrong reading in 32 through): the choice between the
        // readings keeps the one whose transitions lie closer to a line.
        RandomCase{"Full24MHzMinus500ppmJitter15nsTokenChoice", UsbSpeed::Full, 24e6, 247, 2013,
                   0.01, 0.02, -500, 0.03, 15, 0.15},
        RandomCase{"Full24MHzMinus2500ppmJitter15nsTokenChoice", UsbSpeed::Full, 24e6, 247, 2084,
                   0.01, 0.02, -2500, 0.03, 15, 0.15},
        RandomCase{"Full16MHz", UsbSpeed::Full, 16e6, 167, 85, 0.01, 0.02},
        RandomCase{"Full16MHzMinus500ppm", UsbSpeed::Full, 16e6, 167, 86, 0.01, 0.02, -500},
        RandomCase{"Full16MHzPlus500ppm", UsbSpeed::Full, 16e6, 167, 87, 0.01, 0.02, 500},
        RandomCase{"Low8MHzMinus15000ppm", UsbSpeed::Low, 8e6, 87, 88, 0.05, 0.0, -15000},
        RandomCase{"Low24MHzPlus15000ppm", UsbSpeed::Low, 24e6, 247, 89, 0.05, 0.0, 15000}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
