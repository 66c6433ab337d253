// DecodeUSB on synthesised traffic: the GET_DESCRIPTOR transaction byte for
// byte, the output modes, bit stuffing, the three SYNC forms (a SYNC one bit
// short keeps its whole packet), end of packet against bus reset, the
// filters (text suppressed, presenter still fed), the presenter entries,
// packets cut by the range, the caller's sample count, long DATA packets,
// request names, and seeded random traffic with bus resets at every rate
// decoded to exactly what was sent.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "../common/usb_traffic.h"
#include "decoder_fixture.h"
#include "sim/usb.h"
#include "usb_request_text.h"
#include "veltra.h"

namespace {

using namespace veltra;
using namespace veltra::test;
using veltra::sim::UsbBus;
using veltra::sim::UsbPacketRecord;
using veltra::sim::UsbSetupRequest;
using veltra::sim::UsbSpeed;
namespace usbpid = veltra::sim::usbpid;

// D+ on channel 2, D- on channel 5.
constexpr unsigned kDp = 2, kDm = 5;

// 24 idle bits: at 24 MHz full speed the first SYNC edge is at sample 48
// (2.0 us).
struct Bus : UsbLine {
    explicit Bus(UsbSpeed speed = UsbSpeed::Full, double rate = 24e6, double idleBits = 24)
        : UsbLine(speed, rate, UsbBus::channel(kDp), UsbBus::channel(kDm), idleBits) {}
};

struct Options {
    std::int32_t endpoint = 999, address = 999;
    std::int32_t speed = 1, rateCode = 247, showSof = 1, separator = 1, annotations = 1, hex = 1;
};

class Usb : public DecoderTest {
  protected:
    void SetUp() override {
        DecoderTest::SetUp();
        DecodeSetName("USB");
    }
    std::int32_t decode(std::vector<std::uint32_t>& words, Options o = {},
                        const char* protocol = nullptr, std::int32_t first = 0,
                        std::int32_t end = -1, std::int32_t count = -1) {
        useBuffer(words);
        if (end < 0) end = static_cast<std::int32_t>(words.size());
        if (count < 0) count = static_cast<std::int32_t>(words.size());
        return DecodeUSB(words.data(), out.c_str(), first, end, count, o.endpoint, o.address, kDp,
                         kDm, o.speed, o.rateCode, o.showSof, o.separator, o.annotations, o.hex,
                         protocol, packets.c_str(), error);
    }
};

// ---- Expected texts, made from what went onto the wire ------------------

std::string bytesText(const std::vector<std::uint8_t>& data, bool hex, bool comma) {
    std::string s;
    char b[8];
    for (std::uint8_t v : data) {
        std::snprintf(b, sizeof b, hex ? "%02X%c" : "%3d%c", v, comma ? ',' : ' ');
        s += b;
    }
    return s;
}

// A DATA packet of 5,000 bits or more (621 bytes and up) prints no bytes.
std::string printedBytes(const std::vector<std::uint8_t>& data) {
    return data.size() < 621 ? bytesText(data, true, true) : std::string();
}

// The annotated text of the records with hex bytes and commas, without line
// heads (see stripHeads), for filters that pass everything.
std::string expectedAnnotated(const std::vector<UsbPacketRecord>& sent) {
    std::string s;
    bool setup = false;
    char b[64];
    for (const UsbPacketRecord& r : sent) {
        if (r.reset) {
            s += "USB RESET\n";
            continue;
        }
        switch (r.pid) {
            case usbpid::Setup:
            case usbpid::Out:
            case usbpid::In:
                if (r.pid == usbpid::Setup) s += "\n";
                s += r.pid == usbpid::Setup ? "SETUP " : r.pid == usbpid::Out ? "OUT   " : "IN    ";
                std::snprintf(b, sizeof b, " Add:%d  EndPoint:%d ", r.address, r.endpoint);
                s += b;
                setup = r.pid == usbpid::Setup;
                break;
            case usbpid::Sof:
                s += "SOF   " + std::to_string(r.frame) + "\n";
                setup = false;
                break;
            case usbpid::Data0:
            case usbpid::Data1:
                if (setup) s += usbRequestText(r.data);
                setup = false;
                s += r.pid == usbpid::Data0 ? "DATA0 " : "DATA1 ";
                s += printedBytes(r.data) + " ";
                break;
            case usbpid::Ack:
                s += "ACK \n";
                break;
            case usbpid::Nak:
                s += "NAK \n";
                break;
            case usbpid::Stall:
                s += "STALL \n";
                break;
        }
    }
    return s;
}

// Annotations off: one line of bytes per DATA packet.
std::string expectedBytesOnly(const std::vector<UsbPacketRecord>& sent) {
    std::string s;
    for (const UsbPacketRecord& r : sent)
        if (!r.reset && (r.pid == usbpid::Data0 || r.pid == usbpid::Data1))
            s += printedBytes(r.data) + "\n";
    return s;
}

// Removes every line head "<time> USB, ". The time text has a fixed width
// for times below 1,000 units: "%5.1fns," and "%5.1fus," 8 characters,
// "%8.4fms," 11, "%11.7fs ," 14.
std::string stripHeads(const std::string& text) {
    std::string out;
    std::size_t at = 0;
    while (true) {
        const std::size_t label = text.find(" USB, ", at);
        if (label == std::string::npos) break;
        const std::string unit = label >= 3 ? text.substr(label - 3, 3) : "";
        const std::size_t width = unit == "ns," || unit == "us," ? 8
                                  : unit == "ms,"                ? 11
                                  : unit == "s ,"                ? 14
                                                                 : 0;
        EXPECT_NE(width, 0u) << "no time text before the label at " << label;
        EXPECT_GE(label, at + width);
        out.append(text, at, label - width - at);
        at = label + 6;
    }
    out.append(text, at, std::string::npos);
    return out;
}

// ---- Exact transactions ----------------------------------------------------

TEST_F(Usb, GetDeviceDescriptorTransactionByteExact) {
    Bus b;
    UsbSetupRequest req;
    req.requestType = 0x80;
    req.request = 6;
    req.value = 0x0100;
    req.length = 18;
    b.bus.setupTransaction(0, 0, req);
    auto words = b.words();
    Options o;
    o.hex = 0;
    ASSERT_EQ(decode(words, o), 1) << error;
    EXPECT_EQ(output(),
              "\n  2.0us, USB, SETUP  Add:0  EndPoint:0 GET DESCRIPTOR DEVICE Length:18"
              "DATA0 128,  6,  0,  1,  0,  0, 18,  0, ACK \n");
    EXPECT_EQ(DecodeTextOffset, rawOutput().size());
}

struct ModeCase {
    const char* name;
    std::int32_t separator, annotations, hex;
    const char* text;
};
void PrintTo(const ModeCase& c, std::ostream* os) {
    *os << c.name;
}

class UsbModes : public Usb, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(UsbModes, InTransactionText) {
    const ModeCase& c = GetParam();
    Bus b;
    const std::uint8_t payload[] = {0x00, 0x7F, 0xFF, 0x3F};
    b.bus.inTransaction(3, 1, usbpid::Data1, payload);
    auto words = b.words();
    Options o;
    o.separator = c.separator;
    o.annotations = c.annotations;
    o.hex = c.hex;
    ASSERT_EQ(decode(words, o), 1) << error;
    EXPECT_EQ(output(), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, UsbModes,
    ::testing::Values(
        ModeCase{"HexCommas", 1, 1, 1,
                 "  2.0us, USB, IN     Add:3  EndPoint:1 DATA1 00,7F,FF,3F, ACK \n"},
        ModeCase{"HexBlanks", 2, 1, 1,
                 "  2.0us, USB, IN     Add:3  EndPoint:1 DATA1 00 7F FF 3F  ACK \n"},
        ModeCase{"DecimalCommas", 1, 1, 0,
                 "  2.0us, USB, IN     Add:3  EndPoint:1 DATA1   0,127,255, 63, ACK \n"},
        ModeCase{"DecimalBlanks", 0, 1, 0,
                 "  2.0us, USB, IN     Add:3  EndPoint:1 DATA1   0 127 255  63  ACK \n"},
        // Only the bytes: no heads, tokens or handshakes.
        ModeCase{"NoAnnotations", 1, 0, 1, "00,7F,FF,3F,\n"},
        ModeCase{"NoAnnotationsDecimalBlanks", 2, 0, 0, "  0 127 255  63 \n"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Usb, BitStuffingInsideAndAcrossBytes) {
    struct Case {
        std::vector<std::uint8_t> payload;
    };
    const Case cases[] = {
        {std::vector<std::uint8_t>(64, 0xFF)},
        {{0x3F, 0x3F, 0x3F, 0x3F}},
        {{0x3F, 0xFC, 0xFF, 0x3F, 0xFC, 0x7E, 0x01}},
        {{}},
    };
    for (const Case& c : cases) {
        Bus b;
        b.bus.outTransaction(9, 2, usbpid::Data0, c.payload);
        auto words = b.words();
        ASSERT_EQ(decode(words), 1) << error;
        EXPECT_EQ(stripHeads(output()), expectedAnnotated(b.bus.sent()));
    }
}

// ---- SYNC forms --------------------------------------------------------------

std::vector<std::uint8_t> lsbBits(std::initializer_list<std::uint32_t> fields,
                                  std::initializer_list<unsigned> widths) {
    std::vector<std::uint8_t> bits;
    auto w = widths.begin();
    for (std::uint32_t v : fields) {
        for (unsigned k = 0; k < *w; ++k) bits.push_back((v >> k) & 1u);
        ++w;
    }
    return bits;
}

struct SyncCase {
    const char* name;
    bool se1First;                   // a first bit read as SE1 (both lines high)
    std::vector<std::uint8_t> sync;  // the SYNC as line bits
};
void PrintTo(const SyncCase& c, std::ostream* os) {
    *os << c.name;
}

class UsbSync : public Usb, public ::testing::WithParamInterface<SyncCase> {};

// An IN token and an ACK, each sent with the SYNC of the case: both are
// printed, and the token reaches the presenter as its whole 32 bits.
TEST_P(UsbSync, TokenAndHandshakeDecode) {
    const SyncCase& c = GetParam();
    Bus b;
    const std::uint16_t field = 5 | (2 << 7);
    const auto token = lsbBits({usbpid::In, field, veltra::sim::usbCrc5(field)}, {8, 11, 5});
    const auto ack = lsbBits({usbpid::Ack}, {8});
    for (const auto* body : {&token, &ack}) {
        if (c.se1First) b.bus.se1(1);
        std::vector<std::uint8_t> bits = c.sync;
        bits.insert(bits.end(), body->begin(), body->end());
        b.bus.lineBits(bits, true);
        b.bus.idle(4);
    }
    auto words = b.words();
    const std::string proto = writeTemp("sync.pro", kPlainProtocol);
    ASSERT_EQ(decode(words, {}, proto.c_str()), 1) << error;
    std::remove(proto.c_str());
    EXPECT_EQ(stripHeads(output()), "IN     Add:5  EndPoint:2 ACK \n");

    // The presenter: events 4 and 1, then the token's 32 bits as sent after
    // an eight-bit SYNC; the ACK's 16 bits, event 2; the end event.
    std::vector<std::uint8_t> got;
    std::vector<std::uint8_t> events;
    for (const Entry& e : entries()) {
        if (e.isEvent)
            events.push_back(e.data);
        else
            got.push_back(e.data);
    }
    std::vector<std::uint8_t> expect = {0, 0, 0, 0, 0, 0, 0, 1};
    expect.insert(expect.end(), token.begin(), token.end());
    expect.insert(expect.end(), {0, 0, 0, 0, 0, 0, 0, 1});
    expect.insert(expect.end(), ack.begin(), ack.end());
    if (c.se1First) {
        // The first SYNC bit of each packet is the SE1 code.
        expect[0] = 3;
        expect[32] = 3;
    }
    EXPECT_EQ(got, expect);
    EXPECT_EQ(events, (std::vector<std::uint8_t>{4, 1, 2, 127}));
}

INSTANTIATE_TEST_SUITE_P(Forms, UsbSync,
                         ::testing::Values(SyncCase{"EightBits", false, {0, 0, 0, 0, 0, 0, 0, 1}},
                                           SyncCase{"FirstBitMisread", true, {0, 0, 0, 0, 0, 0, 1}},
                                           SyncCase{"SevenBits", false, {0, 0, 0, 0, 0, 0, 1}}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Usb, BadSyncIsDropped) {
    Bus b;
    auto bits = lsbBits({usbpid::Ack}, {8});
    bits.insert(bits.begin(), {0, 0, 0, 1, 0, 0, 0, 1});
    b.bus.lineBits(bits, true);
    auto words = b.words();
    ASSERT_EQ(decode(words), 1) << error;
    EXPECT_EQ(output(), "");
}

// ---- End of packet against bus reset ---------------------------------------

struct Se0Case {
    const char* name;
    std::int32_t speed;
    int samples;
    bool reset;
};
void PrintTo(const Se0Case& c, std::ostream* os) {
    *os << c.name;
}

class UsbSe0 : public Usb, public ::testing::WithParamInterface<Se0Case> {};

// An SE0 from the idle bus, then a SOF. The SE0 is measured from the bit's
// sample point: at full speed (24 MHz) that is its first sample, at low
// speed the phase counter takes the bit 7 samples in.
TEST_P(UsbSe0, ResetOrEndOfPacket) {
    const Se0Case& c = GetParam();
    const UsbSpeed speed = c.speed ? UsbSpeed::Full : UsbSpeed::Low;
    Bus b(speed);
    const std::uint32_t mask = UsbBus::channel(kDp) | UsbBus::channel(kDm);
    b.wave.setBits(mask, 0);
    b.wave.advanceSamples(c.samples);
    b.wave.setBits(mask, b.bus.idleLevels());
    b.bus.idle(10);
    b.bus.sof(0x123);
    auto words = b.words();
    Options o;
    o.speed = c.speed;
    ASSERT_EQ(decode(words, o), 1) << error;
    EXPECT_EQ(stripHeads(output()), std::string(c.reset ? "USB RESET\n" : "") + "SOF   291\n");
}

INSTANTIATE_TEST_SUITE_P(Lengths, UsbSe0,
                         ::testing::Values(Se0Case{"Full100", 1, 100, false},
                                           Se0Case{"Full101", 1, 101, true},
                                           Se0Case{"Full5000", 1, 5000, true},
                                           Se0Case{"Low107", 0, 107, false},
                                           Se0Case{"Low108", 0, 108, true}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Usb, ResetLastingToTheEndOfTheRange) {
    Bus b;
    b.bus.inRefused(1, 1, usbpid::Nak);
    b.bus.idle(4);
    b.bus.se0(1000);
    auto words = b.wave.words();
    ASSERT_EQ(decode(words), 1) << error;
    EXPECT_EQ(stripHeads(output()), "IN     Add:1  EndPoint:1 NAK \nUSB RESET\n");
}

// ---- Filters -----------------------------------------------------------------

struct FilterCase {
    const char* name;
    std::int32_t endpoint, address;
    const char* text;
};
void PrintTo(const FilterCase& c, std::ostream* os) {
    *os << c.name;
}

class UsbFilters : public Usb, public ::testing::WithParamInterface<FilterCase> {};

// A DATA packet before any token, then traffic of two devices. The text
// follows the filters; the presenter gets every entry whatever they are.
TEST_P(UsbFilters, TextFollowsFiltersPresenterGetsAll) {
    const FilterCase& c = GetParam();
    Bus b;
    const std::uint8_t one[] = {0x11};
    const std::uint8_t two[] = {0x22};
    b.bus.data(usbpid::Data0, one);
    b.bus.idle(4);
    b.bus.outTransaction(3, 1, usbpid::Data0, one);
    b.bus.idle(4);
    b.bus.inTransaction(5, 2, usbpid::Data1, two);
    b.bus.idle(4);
    b.bus.sof(7);
    auto words = b.words();
    const std::string proto = writeTemp("filters.pro", kPlainProtocol);

    ASSERT_EQ(decode(words, {}, proto.c_str()), 1) << error;
    std::vector<Entry> all = entries();
    Log().entries.clear();
    Options o;
    o.endpoint = c.endpoint;
    o.address = c.address;
    ASSERT_EQ(decode(words, o, proto.c_str()), 1) << error;
    std::remove(proto.c_str());
    EXPECT_EQ(stripHeads(output()), c.text);
    ASSERT_EQ(entries().size(), all.size());
    for (std::size_t k = 0; k < all.size(); ++k) {
        Entry e = entries()[k];
        e.text = all[k].text;  // the offsets follow the text
        EXPECT_EQ(e, all[k]) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Filters, UsbFilters,
    ::testing::Values(
        FilterCase{"Any", 999, 999,
                   "DATA0 11, OUT    Add:3  EndPoint:1 DATA0 11, ACK \n"
                   "IN     Add:5  EndPoint:2 DATA1 22, ACK \nSOF   7\n"},
        FilterCase{"Address5", 999, 5, "IN     Add:5  EndPoint:2 DATA1 22, ACK \nSOF   7\n"},
        FilterCase{"Endpoint1", 1, 999, "OUT    Add:3  EndPoint:1 DATA0 11, ACK \nSOF   7\n"},
        FilterCase{"Address3Endpoint2", 2, 3, "SOF   7\n"}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- Presenter entries -------------------------------------------------------

TEST_F(Usb, PresenterEntriesOfATransaction) {
    Bus b;
    const std::uint8_t payload[] = {0xA5};
    b.bus.outTransaction(4, 3, usbpid::Data1, payload, usbpid::Nak);
    // The end of each packet's SE0 (the first J sample) from the waveform.
    const auto& sent = b.bus.sent();
    auto words = b.words();
    std::vector<std::uint32_t> eop;
    for (std::size_t i = 1; i < words.size(); ++i)
        if ((words[i - 1] & 0x24) == 0 && (words[i] & 0x24) != 0)
            eop.push_back(static_cast<std::uint32_t>(i));
    ASSERT_EQ(eop.size(), 3u);
    const std::string proto = writeTemp("entries.pro", kPlainProtocol);
    ASSERT_EQ(decode(words, {}, proto.c_str()), 1) << error;
    std::remove(proto.c_str());

    const std::uint16_t field = 4 | (3 << 7);
    auto sync = [] { return std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 1}; };
    std::vector<std::uint8_t> tokenBits = sync();
    for (auto v : lsbBits({usbpid::Out, field, veltra::sim::usbCrc5(field)}, {8, 11, 5}))
        tokenBits.push_back(v);
    std::vector<std::uint8_t> dataBits = sync();
    const std::uint16_t crc = veltra::sim::usbCrc16(payload);
    for (auto v : lsbBits({usbpid::Data1, 0xA5, crc}, {8, 8, 16})) dataBits.push_back(v);
    std::vector<std::uint8_t> nakBits = sync();
    for (auto v : lsbBits({usbpid::Nak}, {8})) nakBits.push_back(v);

    // Every entry of a packet is stamped with the next start: the end of its
    // SE0 plus a bit time plus one sample.
    const std::string text = rawOutput();
    const std::uint32_t afterToken = static_cast<std::uint32_t>(text.find("DATA1"));
    const std::uint32_t afterData = static_cast<std::uint32_t>(text.find("NAK"));
    const auto total = static_cast<std::uint32_t>(text.size());
    std::vector<Entry> expect;
    const std::uint32_t t0 = eop[0] + 3, t1 = eop[1] + 3, t2 = eop[2] + 3;
    expect.push_back(ev(t0, 4, 0));
    expect.push_back(ev(t0, 1, 0));
    for (auto v : tokenBits) expect.push_back(dat(t0, v, 1, 0));
    for (auto v : dataBits) expect.push_back(dat(t1, v, 1, afterToken));
    for (auto v : nakBits) expect.push_back(dat(t2, v, 1, afterData));
    expect.push_back(ev(t2, 2, total));
    // The frame ends the range two samples short of the buffer, and the
    // search for a next packet stops one sample short of the range's end.
    expect.push_back(ev(static_cast<std::uint32_t>(words.size()) - 3, 127, total));
    ASSERT_EQ(entries().size(), expect.size());
    for (std::size_t k = 0; k < expect.size(); ++k)
        EXPECT_EQ(entries()[k], expect[k]) << "entry " << k;
    EXPECT_EQ(sent.size(), 3u);
    EXPECT_EQ(Log().closed, 1);
}

// ---- Range ---------------------------------------------------------------------

struct CutCase {
    const char* name;
    double at;         // where the range ends, as a share of the DATA packet (its SE0 included)
    bool sampleCount;  // cut by the caller's sample count instead of the end index
};
void PrintTo(const CutCase& c, std::ostream* os) {
    *os << c.name;
}

class UsbCut : public Usb, public ::testing::WithParamInterface<CutCase> {};

TEST_P(UsbCut, PacketCutByTheRangeIsNotPrinted) {
    const CutCase& c = GetParam();
    Bus b;
    const std::uint8_t payload[] = {1, 2, 3, 4};
    b.bus.token(usbpid::In, 6, 1);
    b.bus.idle(4);
    const double t0 = b.wave.now();
    b.bus.data(usbpid::Data0, payload);
    const double t1 = b.wave.now();
    b.bus.idle(4);
    b.bus.handshake(usbpid::Ack);
    auto words = b.words();
    const auto dataStart = static_cast<std::int32_t>(b.wave.sampleAt(t0));
    const auto cut = static_cast<std::int32_t>(b.wave.sampleAt(t0 + (t1 - t0) * c.at));
    const std::string proto = writeTemp("cut.pro", kPlainProtocol);
    const auto n = static_cast<std::int32_t>(words.size());
    ASSERT_EQ(
        decode(words, {}, proto.c_str(), 0, c.sampleCount ? n : cut, c.sampleCount ? cut + 1 : n),
        1)
        << error;
    std::remove(proto.c_str());
    EXPECT_EQ(stripHeads(output()), "IN     Add:6  EndPoint:1 ");
    // The end event carries the start of the unfinished packet.
    ASSERT_FALSE(entries().empty());
    EXPECT_EQ(entries().back(), ev(static_cast<std::uint32_t>(dataStart), 127, DecodeTextOffset));
}

INSTANTIATE_TEST_SUITE_P(Cuts, UsbCut,
                         ::testing::Values(CutCase{"InTheBytes", 0.5, false},
                                           CutCase{"InTheSe0", 0.97, false},
                                           CutCase{"BySampleCount", 0.5, true}),
                         [](const auto& p) { return std::string(p.param.name); });

// Extreme sample counts and ranges: a count of 0 or below leaves nothing to
// read (INT32_MIN has no last index in 32 bits); INT32_MAX does not widen
// the frame's clamp; the widest range decodes the whole buffer.
struct ExtremeCase {
    const char* name;
    std::int32_t first, end, count;
    bool decoded;
};
void PrintTo(const ExtremeCase& c, std::ostream* os) {
    *os << c.name;
}

class UsbExtremes : public Usb, public ::testing::WithParamInterface<ExtremeCase> {};

TEST_P(UsbExtremes, CountAndRangeExtremes) {
    const ExtremeCase& c = GetParam();
    Bus b;
    b.bus.inRefused(4, 0, usbpid::Nak);
    auto words = b.words();
    useBuffer(words);
    ASSERT_EQ(DecodeUSB(words.data(), out.c_str(), c.first, c.end, c.count, 999, 999, kDp, kDm, 1,
                        247, 1, 1, 1, 1, nullptr, packets.c_str(), error),
              1)
        << error;
    EXPECT_EQ(stripHeads(output()), c.decoded ? "IN     Add:4  EndPoint:0 NAK \n" : "");
}

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
INSTANTIATE_TEST_SUITE_P(
    Extremes, UsbExtremes,
    ::testing::Values(ExtremeCase{"CountIntMin", 0, kMax, kMin, false},
                      ExtremeCase{"CountMinusOne", 0, kMax, -1, false},
                      ExtremeCase{"CountZero", 0, kMax, 0, false},
                      ExtremeCase{"CountIntMax", 0, kMax, kMax, true},
                      ExtremeCase{"RangeIntMinToIntMax", kMin, kMax, kMax, true},
                      ExtremeCase{"RangeIntMaxToIntMin", kMax, kMin, kMax, true}),
    [](const auto& p) { return std::string(p.param.name); });

// At 16 MHz a full-speed bit spans 1 1/3 samples, and a grid of positions
// from the packet's first edge finds every bit only when that edge falls on
// a sample time: here every packet starts on one (each 3 bits, 4 samples).
TEST_F(Usb, FullSpeedAt16MHzOnTheSampleGrid) {
    Bus b(UsbSpeed::Full, 16e6);
    auto onGrid = [&] { b.wave.advanceTo(std::ceil(b.wave.now() * 4e6 - 1e-6) / 4e6); };
    const std::uint8_t payload[] = {0x12, 0xFF, 0x3F, 0x80, 0x00};
    onGrid();
    b.bus.token(usbpid::Out, 17, 4);
    b.bus.idle(4);
    onGrid();
    b.bus.data(usbpid::Data0, payload);
    b.bus.idle(4);
    onGrid();
    b.bus.handshake(usbpid::Ack);
    auto words = b.words();
    Options o;
    o.rateCode = 167;
    ASSERT_EQ(decode(words, o), 1) << error;
    EXPECT_EQ(stripHeads(output()), expectedAnnotated(b.bus.sent()));
    EXPECT_EQ(b.bus.sent().size(), 3u);
}

TEST_F(Usb, UnknownRateCodeIsAnError) {
    Bus b;
    b.bus.handshake(usbpid::Ack);
    auto words = b.words();
    Options o;
    o.rateCode = 250;
    EXPECT_EQ(decode(words, o), 0);
    EXPECT_STRNE(error, "");
}

TEST_F(Usb, LongDataPacketsPrintNoBytes) {
    // 620 bytes make 4,992 bits (SYNC, PID, bytes, CRC); 621 make 5,000.
    for (const std::size_t length : {620u, 621u}) {
        Bus b;
        const std::vector<std::uint8_t> payload(length, 0x5A);
        b.bus.data(usbpid::Data1, payload);
        auto words = b.words();
        ASSERT_EQ(decode(words), 1) << error;
        EXPECT_EQ(output(),
                  "DATA1 " + (length < 621 ? bytesText(payload, true, true) : std::string()) + " ");
    }
}

TEST_F(Usb, RequestNames) {
    struct Case {
        std::uint8_t request;
        std::uint16_t value, index, length;
        const char* text;
    };
    const Case cases[] = {
        {6, 0x0200, 0, 0x00FF, "GET DESCRIPTOR CONFIG Length:255"},
        {6, 0x0200, 0, 0x0100, "GET DESCRIPTOR CONFIG Length:256"},
        {6, 0x0300, 0x0409, 4, "GET DESCRIPTOR STRING Length:4"},
        {6, 0x2200, 0, 9, "GET DESCRIPTOR Length:9"},
        {5, 17, 0, 0, "SET_ADDRESS 17"},
        {9, 1, 0, 0, "SET_CONFIGURATION 1"},
        {11, 2, 3, 0, "SET_INTERFACE Alt Setting:2  Interface:3"},
        {1, 0, 0, 0, "CLEAR_FEATURE "},
        {16, 0, 0, 0, ""},
        {2, 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        Bus b;
        UsbSetupRequest r;
        r.request = c.request;
        r.value = c.value;
        r.index = c.index;
        r.length = c.length;
        b.bus.setupTransaction(1, 0, r);
        auto words = b.words();
        ASSERT_EQ(decode(words), 1) << error;
        const auto bytes = r.bytes();
        EXPECT_EQ(stripHeads(output()),
                  std::string("\nSETUP  Add:1  EndPoint:0 ") + c.text + "DATA0 " +
                      bytesText({bytes.begin(), bytes.end()}, true, true) + " ACK \n")
            << int(c.request);
    }
}

// Packets whose CRC was corrupted on the wire are read again, and printed
// once, marked as not whole (also with only the data bytes printed).
TEST_F(Usb, PacketsWithCorruptedCrcsArePrintedOnceAndMarked) {
    Bus b;
    usbTransactionWithCorruptedCrcs(b.bus);
    auto words = b.words();
    ASSERT_EQ(decode(words), 1) << error;
    EXPECT_EQ(stripHeads(output()),
              "OUT    Add:5  EndPoint:1 CRC ERROR DATA1 A1,B2,C3,CRC ERROR  ACK \n");
    Options o;
    o.annotations = 0;
    ASSERT_EQ(decode(words, o), 1) << error;
    EXPECT_EQ(output(), "A1,B2,C3,CRC ERROR \n");
}

// A SETUP whose DATA packet is too short for the request fields: no request
// is named from bits that never came; the bytes are printed as they are.
TEST_F(Usb, ShortSetupDataNamesNoRequest) {
    Bus b;
    const std::uint8_t two[] = {0x80, 0x06};
    b.bus.token(usbpid::Setup, 1, 0);
    b.bus.idle(4);
    b.bus.data(usbpid::Data0, two);
    b.bus.idle(4);
    b.bus.handshake(usbpid::Ack);
    auto words = b.words();
    ASSERT_EQ(decode(words), 1) << error;
    EXPECT_EQ(stripHeads(output()), "\nSETUP  Add:1  EndPoint:0 DATA0 80,06, ACK \n");
}

// ---- Seeded random traffic -----------------------------------------------------

struct RandomCase {
    const char* name;
    UsbSpeed speed;
    double rate;
    std::int32_t rateCode;
    std::uint64_t seed;
    double seconds;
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

class UsbRandom : public Usb, public ::testing::WithParamInterface<RandomCase> {};

TEST_P(UsbRandom, DecodesExactlyWhatWasSent) {
    const RandomCase& c = GetParam();
    const auto traffic = randomUsbTraffic(c.speed, c.rate, c.seed, c.seconds,
                                          {c.ppm, c.longChance, 0.02, 0.8, 20, c.jitterNs,
                                           usbSkewNsForShare(c.crossingShare, c.rate)},
                                          UsbBus::channel(kDp), UsbBus::channel(kDm));
    auto words = traffic->wave().words();
    const auto& sent = traffic->bus().sent();
    ASSERT_GT(sent.size(), 200u);
    Options o;
    o.speed = c.speed == UsbSpeed::Full;
    o.rateCode = c.rateCode;
    ASSERT_EQ(decode(words, o), 1) << error;
    const std::string got = stripHeads(output());
    const std::string expect = expectedAnnotated(sent);
    ASSERT_EQ(got.size(), expect.size());
    EXPECT_EQ(got, expect);

    o.annotations = 0;
    ASSERT_EQ(decode(words, o), 1) << error;
    EXPECT_EQ(output(), expectedBytesOnly(sent));
}

INSTANTIATE_TEST_SUITE_P(
    Rates, UsbRandom,
    ::testing::Values(
        RandomCase{"Full24MHz", UsbSpeed::Full, 24e6, 247, 11, 0.004},
        RandomCase{"Full12MHz", UsbSpeed::Full, 12e6, 127, 13, 0.004},
        RandomCase{"Low24MHz", UsbSpeed::Low, 24e6, 247, 14, 0.03},
        // A bus clock off the pod's: the grid follows it from
        // change to change. At 16 MHz (1 1/3 samples a bit) it
        // learns where in a sample the changes fall.
        RandomCase{"Full24MHzMinus2500ppm", UsbSpeed::Full, 24e6, 247, 61, 0.01, -2500, 0.03},
        RandomCase{"Full24MHzMinus500ppm", UsbSpeed::Full, 24e6, 247, 62, 0.01, -500, 0.03},
        RandomCase{"Full24MHzPlus500ppm", UsbSpeed::Full, 24e6, 247, 63, 0.01, 500, 0.03},
        RandomCase{"Full24MHzPlus2500ppm", UsbSpeed::Full, 24e6, 247, 64, 0.01, 2500, 0.03},
        // Real lines at 24 MHz: jitter, and crossings of the two lines a
        // sample wide at 15 % and 50 % of the changes.
        RandomCase{"Full24MHzMinus2500ppmJitter15ns15PercentCrossings", UsbSpeed::Full, 24e6, 247,
                   161, 0.01, -2500, 0.03, 15, 0.15},
        RandomCase{"Full24MHzMinus500ppmJitter15ns15PercentCrossings", UsbSpeed::Full, 24e6, 247,
                   162, 0.01, -500, 0.03, 15, 0.15},
        RandomCase{"Full24MHzPlus500ppmJitter15ns15PercentCrossings", UsbSpeed::Full, 24e6, 247,
                   163, 0.01, 500, 0.03, 15, 0.15},
        RandomCase{"Full24MHzPlus2500ppmJitter15ns15PercentCrossings", UsbSpeed::Full, 24e6, 247,
                   164, 0.01, 2500, 0.03, 15, 0.15},
        RandomCase{"Full24MHzMinus2500ppmJitter15ns50PercentCrossings", UsbSpeed::Full, 24e6, 247,
                   165, 0.01, -2500, 0.03, 15, 0.5},
        RandomCase{"Full24MHzMinus500ppmJitter15ns50PercentCrossings", UsbSpeed::Full, 24e6, 247,
                   166, 0.01, -500, 0.03, 15, 0.5},
        RandomCase{"Full24MHzPlus500ppmJitter15ns50PercentCrossings", UsbSpeed::Full, 24e6, 247,
                   167, 0.01, 500, 0.03, 15, 0.5},
        RandomCase{"Full24MHzPlus2500ppmJitter15ns50PercentCrossings", UsbSpeed::Full, 24e6, 247,
                   168, 0.01, 2500, 0.03, 15, 0.5},
        // Tokens whose first reading slipped yet checks by chance (a CRC5
        // lets one wrong reading in 32 through): the choice between the
        // readings keeps the one whose transitions lie closer to a line.
        RandomCase{"Full24MHzMinus500ppmJitter15nsTokenChoice", UsbSpeed::Full, 24e6, 247, 2013,
                   0.01, -500, 0.03, 15, 0.15},
        RandomCase{"Full24MHzPlus500ppmJitter15nsTokenChoice", UsbSpeed::Full, 24e6, 247, 2022,
                   0.01, 500, 0.03, 15, 0.15},
        RandomCase{"Full16MHz", UsbSpeed::Full, 16e6, 167, 65, 0.01},
        RandomCase{"Full16MHzMinus500ppm", UsbSpeed::Full, 16e6, 167, 66, 0.01, -500},
        RandomCase{"Full16MHzPlus500ppm", UsbSpeed::Full, 16e6, 167, 67, 0.01, 500},
        RandomCase{"Low8MHzMinus15000ppm", UsbSpeed::Low, 8e6, 87, 68, 0.05, -15000},
        RandomCase{"Low8MHzPlus15000ppm", UsbSpeed::Low, 8e6, 87, 69, 0.05, 15000},
        RandomCase{"Low24MHzMinus15000ppm", UsbSpeed::Low, 24e6, 247, 70, 0.05, -15000},
        RandomCase{"Low24MHzPlus15000ppm", UsbSpeed::Low, 24e6, 247, 71, 0.05, 15000}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
