// DecodeCAN on synthesised traffic: exact lines for each separator and
// annotation mode, the length-code mend (remote frames and codes above 8),
// error and overload flags, the identifier filter, frames cut by the end of
// the range or of the buffer, a transmitter off by 1 %, presenter entries,
// a packet file, and seeded random traffic decoded to exactly what was sent.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "decoder_fixture.h"
#include "sim/can.h"
#include "veltra.h"

namespace {

using namespace veltra;
using namespace veltra::test;
using veltra::sim::CanBus;
using veltra::sim::CanFrame;
using veltra::sim::CanRecord;

// The receive line on channel 3; 8 MHz (RateCode 87) and 500 kbit/s: 16
// samples a bit. 20 idle bits put the first start of frame at sample 320
// (40 us).
constexpr unsigned kChannel = 3;
constexpr std::uint32_t kRate = 87;

struct Bus {
    veltra::sim::Waveform wave{8e6, 0xFFFF};
    CanBus bus{wave, 500e3, CanBus::channel(kChannel)};
    Bus() { bus.idle(20); }
};

struct Options {
    std::int32_t separator = 1;
    std::int32_t annotations = 0;
    std::uint32_t maxId = 0xFFFFFFFF;
    std::uint32_t minId = 0;
    std::uint32_t bitRate = 500'000;
};

class Can : public DecoderTest {
  protected:
    void SetUp() override {
        DecoderTest::SetUp();
        DecodeSetName("CAN");
    }
    std::int32_t decode(std::vector<std::uint32_t>& words, Options o = {},
                        const char* protocol = nullptr, std::int32_t first = 0,
                        std::int32_t end = -1) {
        useBuffer(words);
        if (end < 0) end = static_cast<std::int32_t>(words.size());
        return DecodeCAN(words.data(), out.c_str(), first, end, kRate, kChannel, o.bitRate, o.maxId,
                         o.minId, o.separator, o.annotations, 0, protocol, packets.c_str(), error);
    }
};

std::string fmt(const char* format, unsigned crc) {
    char buf[200];
    std::snprintf(buf, sizeof buf, format, crc);
    return buf;
}

const std::uint8_t kTwo[] = {0x11, 0x22};

struct LineCase {
    const char* name;
    Options options;
    CanFrame frame;
    const char* line;  // %04X takes the CRC
};

CanFrame withCode(CanFrame f, std::uint8_t code) {
    f.dlc = code;
    return f;
}
CanFrame unacked(CanFrame f) {
    f.acked = false;
    return f;
}

class CanLines : public Can, public ::testing::WithParamInterface<LineCase> {};

TEST_P(CanLines, ExactText) {
    const LineCase& c = GetParam();
    Bus b;
    b.bus.frame(c.frame);
    b.bus.idle(20);
    auto words = b.wave.words();
    ASSERT_EQ(decode(words, c.options), 1) << error;
    EXPECT_EQ(output(), " 40.0us, CAN, " + fmt(c.line, b.bus.sent()[0].crc));
    EXPECT_EQ(DecodeTextOffset, rawOutput().size());
}

const std::uint8_t kEight[] = {1, 2, 3, 4, 5, 6, 7, 8};

INSTANTIATE_TEST_SUITE_P(
    Modes, CanLines,
    ::testing::Values(
        LineCase{"LabelledCommas",
                 {1, 1},
                 CanFrame::dataFrame(0x123, kTwo),
                 "11-bitID:123,RTR:0,Control:02,Data:11,22,,,,,,,CRC:%04X,ACK:0\n"},
        LineCase{"LabelledBlanks",
                 {2, 1},
                 CanFrame::dataFrame(0x123, kTwo),
                 "11-bitID:123 RTR:0 Control:02 Data:11 22       CRC:%04X ACK:0\n"},
        LineCase{"LabelledNoSeparator",
                 {0, 1},
                 CanFrame::dataFrame(0x123, kTwo),
                 "11-bitID:123 RTR:0 Control:02 Data:1122CRC:%04X ACK:0\n"},
        LineCase{"PlainCommas",
                 {1, 0},
                 CanFrame::dataFrame(0x123, kTwo),
                 "123,0,02,11,22,,,,,,,%04X,0\n"},
        LineCase{"PlainBlanks",
                 {2, 0},
                 CanFrame::dataFrame(0x123, kTwo),
                 "123 0 02 11 22       %04X 0\n"},
        // The standard head is printed as the extended one is, with blanks.
        LineCase{
            "PlainNoSeparator", {0, 0}, CanFrame::dataFrame(0x123, kTwo), "123 0 02 1122%04X 0\n"},
        LineCase{"ExtendedCommas",
                 {1, 0},
                 CanFrame::dataFrame(0x1ABCDEF, kTwo, true),
                 "01ABCDEF,0,02,11,22,,,,,,,%04X,0\n"},
        LineCase{"ExtendedLabelled",
                 {2, 1},
                 CanFrame::dataFrame(0x1ABCDEF, kTwo, true),
                 "29-bitID:01ABCDEF RTR:0 Control:02 Data:11 22       CRC:%04X ACK:0\n"},
        LineCase{"NoDataFiveFields", {1, 0}, CanFrame::dataFrame(0x7EF, {}), "7EF,0,00,%04X,0\n"},
        LineCase{"NotAcknowledged",
                 {1, 0},
                 unacked(CanFrame::dataFrame(0x123, kTwo)),
                 "123,0,02,11,22,,,,,,,%04X,1\n"},
        // A remote frame carries no data whatever its length code: the CRC
        // and the ACK slot follow the control field.
        LineCase{"RemoteFrameWithLengthCode",
                 {1, 0},
                 CanFrame::remoteFrame(0x123, 4),
                 "123,1,04,%04X,0\n"},
        LineCase{"ExtendedRemoteFrame",
                 {1, 1},
                 CanFrame::remoteFrame(0x1ABCDEF, 8, true),
                 "29-bitID:01ABCDEF,RTR:1,Control:08,CRC:%04X,ACK:0\n"},
        // A length code above 8 carries 8 bytes; the code itself is printed.
        LineCase{"LengthCodeTwelve",
                 {1, 0},
                 withCode(CanFrame::dataFrame(0x123, kEight), 12),
                 "123,0,0C,01,02,03,04,05,06,07,08,%04X,0\n"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Can, ErrorAndOverloadFlags) {
    Bus b;
    const std::uint8_t one[] = {0x5A};
    b.bus.frame(CanFrame::dataFrame(0x100, one));
    b.bus.overloadFrame();  // seven dominant bits right after the end of frame
    b.bus.idle(3);
    b.bus.errorFrame(CanFrame::dataFrame(0x200, one), 25);  // cut inside the identifier field
    b.bus.idle(3);
    b.bus.frame(CanFrame::dataFrame(0x300, one));
    b.bus.idle(20);
    auto words = b.wave.words();
    const auto& sent = b.bus.sent();
    ASSERT_EQ(decode(words, {1, 1}), 1) << error;
    std::istringstream lines(output());
    std::string l1, l2, l3, l4;
    std::getline(lines, l1);
    std::getline(lines, l2);
    std::getline(lines, l3);
    std::getline(lines, l4);
    EXPECT_EQ(l1,
              " 40.0us, CAN, " +
                  fmt("11-bitID:100,RTR:0,Control:01,Data:5A,,,,,,,,CRC:%04X,ACK:0", sent[0].crc));
    EXPECT_EQ(l2, "[Overload]");
    EXPECT_EQ(l3, "[Error]");
    EXPECT_NE(
        l4.find(fmt("11-bitID:300,RTR:0,Control:01,Data:5A,,,,,,,,CRC:%04X,ACK:0", sent[3].crc)),
        std::string::npos)
        << l4;
    // A low byte of 0 keeps the labels and drops the flags.
    ASSERT_EQ(decode(words, {1, 256}), 1) << error;
    const std::string text = output();
    EXPECT_EQ(text.find("[Error]"), std::string::npos);
    EXPECT_EQ(text.find("[Overload]"), std::string::npos);
    EXPECT_NE(text.find("11-bitID:300"), std::string::npos);
}

TEST_F(Can, GlitchIsDroppedSilently) {
    Bus b;
    const std::uint8_t glitch[] = {0};
    b.bus.lineBits(glitch);  // one dominant bit on an idle line
    b.bus.idle(30);
    auto words = b.wave.words();
    const std::string proto = writeTemp("can_plain.pro", kPlainProtocol);
    ASSERT_EQ(decode(words, {1, 1}, proto.c_str()), 1) << error;
    EXPECT_EQ(rawOutput(), "");
    ASSERT_EQ(entries().size(), 1u);
    EXPECT_EQ(entries()[0].data, 127);
}

TEST_F(Can, FilterPrintsOnlyTheRangeButFeedsEveryFrame) {
    Bus b;
    for (std::uint32_t id : {0x100u, 0x200u, 0x300u}) {
        b.bus.frame(CanFrame::dataFrame(id, kTwo));
        b.bus.idle(5);
    }
    b.bus.idle(20);
    auto words = b.wave.words();
    const std::string proto = writeTemp("can_plain2.pro", kPlainProtocol);
    ASSERT_EQ(decode(words, {1, 0, 0x250, 0x150}, proto.c_str()), 1) << error;
    const auto& sent = b.bus.sent();
    char want[100];
    std::snprintf(want, sizeof want, "%s, CAN, 200,0,02,11,22,,,,,,,%04X,0\n", "",
                  static_cast<unsigned>(sent[1].crc));
    const std::string text = output();
    EXPECT_NE(text.find(want + 1), std::string::npos) << text;
    EXPECT_EQ(text.find("100,"), std::string::npos);
    EXPECT_EQ(text.find("300,"), std::string::npos);
    std::vector<std::uint32_t> starts, stops;
    for (const auto& e : entries()) {
        if (e.isEvent && e.data == 1) starts.push_back(e.sample);
        if (e.isEvent && e.data == 2) stops.push_back(e.sample);
    }
    ASSERT_EQ(starts.size(), 3u);
    ASSERT_EQ(stops.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(starts[k], sent[k].startSample);
        EXPECT_GT(stops[k], starts[k]);
    }
}

TEST_F(Can, PresenterGetsTheUnstuffedBits) {
    Bus b;
    const std::uint8_t stuffy[] = {0x00, 0xFF, 0x0F};
    const CanFrame f = CanFrame::dataFrame(0x0F0, stuffy);
    b.bus.frame(f);
    b.bus.idle(20);
    auto words = b.wave.words();
    const std::string proto = writeTemp("can_plain3.pro", kPlainProtocol);
    ASSERT_EQ(decode(words, {}, proto.c_str()), 1) << error;
    const std::uint32_t sof = 320;
    // Start event, the frame's bits without stuffing, CRC delimiter, ACK
    // slot, ACK delimiter and seven end-of-frame bits, end event.
    std::vector<Entry> want{ev(sof, 1, 0)};
    for (auto bit : veltra::sim::canFrameBits(f)) want.push_back(dat(sof, bit, 1, 0));
    for (std::uint8_t bit : {1, 0, 1, 1, 1, 1, 1, 1, 1, 1}) want.push_back(dat(sof, bit, 1, 0));
    const std::vector<Entry>& got = entries();
    ASSERT_GE(got.size(), want.size() + 2);
    EXPECT_EQ(std::vector<Entry>(got.begin(), got.begin() + static_cast<long>(want.size())), want);
    const Entry stop = got[want.size()];
    EXPECT_TRUE(stop.isEvent);
    EXPECT_EQ(stop.data, 2);
    EXPECT_EQ(stop.text, rawOutput().size());  // sent after the frame's line
    EXPECT_EQ(got.back().data, 127);
    EXPECT_EQ(got.back().text, rawOutput().size());
}

TEST_F(Can, FrameCutByTheEndOfTheRangePrintsNothing) {
    Bus b;
    b.bus.frame(CanFrame::dataFrame(0x123, kTwo));
    b.bus.idle(20);
    auto words = b.wave.words();
    const std::string proto = writeTemp("can_plain4.pro", kPlainProtocol);
    // The range ends in the middle of the frame's end-of-frame bits.
    const std::int32_t end = static_cast<std::int32_t>(words.size()) - 20 * 16 - 3 * 16;
    ASSERT_EQ(decode(words, {}, proto.c_str(), 0, end), 1) << error;
    EXPECT_EQ(rawOutput(), "");
    ASSERT_EQ(entries().size(), 1u);
    EXPECT_EQ(entries()[0].data, 127);
}

TEST_F(Can, FrameAtTheVeryEndOfTheBufferIsReadInsideIt) {
    // The buffer ends one sample after the last end-of-frame bit: every
    // sample point and synchronisation scan must stay inside it (the
    // sanitizer build checks the reads), and the frame still decodes.
    Bus b;
    b.bus.frame(CanFrame::dataFrame(0x123, kTwo));
    b.bus.idle(1);
    auto words = b.wave.words();
    words.shrink_to_fit();
    ASSERT_EQ(decode(words, {}, nullptr, 0, 1 << 30), 1) << error;
    EXPECT_EQ(output(),
              " 40.0us, CAN, " + fmt("123,0,02,11,22,,,,,,,%04X,0\n", b.bus.sent()[0].crc));
}

TEST_F(Can, BitRateZeroEndsAtTheFirstStartOfFrame) {
    Bus b;
    b.bus.frame(CanFrame::dataFrame(0x123, kTwo));
    b.bus.idle(20);
    auto words = b.wave.words();
    Options o;
    o.bitRate = 0;
    ASSERT_EQ(decode(words, o), 1) << error;
    EXPECT_EQ(rawOutput(), "");
    o.bitRate = 0x80000000u;  // negative as a signed divisor
    ASSERT_EQ(decode(words, o), 1) << error;
    EXPECT_EQ(rawOutput(), "");
}

TEST_F(Can, PacketFileFromAProtocolFile) {
    const std::string proto =
        writeTemp("can.pro",
                  "[PROTOCOL]\nNAME = CAN\nBITWISE\n[START]\nTYPE = EVENT\nEVENT = 1\n"
                  "[END]\nTYPE = EVENT\nEVENT = 2\n[FIELDS]\nFIELDS\n"
                  "SOF.1.D ID.11.H RTR.1.D IDE.1.D R0.1.D DLC.4.D DATA.16.H\n");
    Bus b;
    b.bus.frame(CanFrame::dataFrame(0x123, kTwo));
    b.bus.idle(20);
    auto words = b.wave.words();
    ASSERT_EQ(decode(words, {}, proto.c_str()), 1) << error;
    EXPECT_EQ(lfText(readFile(packets)),
              "CAN,320,SOF,0,ID,123,RTR,0,IDE,0,R0,0,DLC,2,DATA,1122,EoP, ,0,43\n");
}

// The frames of a plain comma-separated decode, as "ID,RTR,CTRL,bytes...,CRC,ACK".
std::vector<std::string> decodedFrames(const std::string& text) {
    std::vector<std::string> frames;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto at = line.find(", CAN, ");
        if (at == std::string::npos) continue;
        std::string fields;
        for (char c : line.substr(at + 7))
            if (fields.empty() || c != ',' || fields.back() != ',') fields += c;  // empty slots
        frames.push_back(fields);
    }
    return frames;
}

std::string sentFrame(const CanRecord& r) {
    const CanFrame& f = r.frame;
    char buf[100];
    std::string s;
    std::snprintf(buf, sizeof buf, f.extended ? "%08X,%d,%02X," : "%03X,%d,%02X,", f.id,
                  f.remote ? 1 : 0, f.dlc);
    s = buf;
    for (int k = 0; k < f.dataCount(); ++k) {
        std::snprintf(buf, sizeof buf, "%02X,", f.data[k]);
        s += buf;
    }
    std::snprintf(buf, sizeof buf, "%04X,%d", r.crc, f.acked ? 0 : 1);
    return s + buf;
}

struct RandomCase {
    const char* name;
    std::uint32_t rateCode;
    double sampleRate;
    std::uint32_t bitRate;  // the decoder's
    double busRate;         // the transmitter's
    double jitter;
};

class CanRandom : public Can, public ::testing::WithParamInterface<RandomCase> {};

TEST_P(CanRandom, DecodesExactlyWhatWasSent) {
    const RandomCase& c = GetParam();
    std::mt19937 rng(99);
    veltra::sim::Waveform wave(c.sampleRate, 0xFFFF);
    CanBus bus(wave, c.busRate, CanBus::channel(kChannel), 5);
    bus.jitter = c.jitter;
    bus.idle(11);
    std::vector<std::string> want;
    for (const CanFrame& f : veltra::sim::randomCanFrames(rng, 200)) {
        bus.frame(f);
        want.push_back(sentFrame(bus.sent().back()));
        if (rng() % 10 == 0) bus.overloadFrame();
        bus.idle(3 + rng() % 30);
    }
    bus.idle(20);
    auto words = wave.words();
    useBuffer(words);
    ASSERT_EQ(
        DecodeCAN(words.data(), out.c_str(), 0, static_cast<std::int32_t>(words.size()), c.rateCode,
                  kChannel, c.bitRate, 0xFFFFFFFF, 0, 1, 0, 0, nullptr, nullptr, error),
        1)
        << error;
    EXPECT_EQ(decodedFrames(output()), want);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, CanRandom,
    ::testing::Values(RandomCase{"500k_8MHz", 87, 8e6, 500'000, 500e3, 0.0},
                      RandomCase{"1M_24MHz_Jitter", 247, 24e6, 1'000'000, 1e6, 0.01},
                      RandomCase{"125k_1MHz", 17, 1e6, 125'000, 125e3, 0.0},
                      // A transmitter 1 % off the nominal rate, both ways.
                      RandomCase{"Fast1Percent", 167, 16e6, 250'000, 252.5e3, 0.0},
                      RandomCase{"Slow1Percent", 167, 16e6, 250'000, 247.5e3, 0.002}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Can, StuffBitAfterTheCrc) {
    // A frame whose CRC ends in five equal bits carries a stuff bit between
    // the CRC and its delimiter.
    CanFrame found;
    bool have = false;
    for (std::uint32_t id = 0; id < 0x7F0 && !have; ++id) {
        const std::uint8_t one[] = {static_cast<std::uint8_t>(id)};
        const CanFrame f = CanFrame::dataFrame(id, one);
        const auto bits = veltra::sim::canFrameBits(f);
        const auto stuffed = veltra::sim::canStuff(bits);
        // Stuffing adds a bit after the last CRC bit: the stuffed frame ends
        // with a complement of its last bit.
        if (stuffed.back() != bits.back()) {
            found = f;
            have = true;
        }
    }
    ASSERT_TRUE(have);
    Bus b;
    b.bus.frame(found);
    b.bus.idle(20);
    auto words = b.wave.words();
    ASSERT_EQ(decode(words), 1) << error;
    EXPECT_EQ(decodedFrames(output()), std::vector<std::string>{sentFrame(b.bus.sent()[0])});
}

}  // namespace
