// DecodeI2C on synthesised traffic: exact lines for each output mode, the
// presenter entries with their samples and text offsets, repeated START, a
// decode that begins in the middle of a transfer, packet files through a
// protocol file, and seeded random traffic decoded to exactly what was sent.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "decoder_fixture.h"
#include "sim/i2c.h"
#include "veltra.h"

namespace {

using namespace veltra;
using namespace veltra::test;
using veltra::sim::I2cItem;

// SDA on channel 2, SCL on channel 5; 16 MHz; 100 kHz clock (a quarter
// period is 40 samples). After 10 us of idle bus the first START's SDA edge
// is at sample 200 and SCL falls at 240; then each bit's SCL falls 160
// samples after the previous one.
constexpr unsigned kSda = 2, kScl = 5;
constexpr std::int32_t kRate = 167;

std::vector<std::uint32_t> synth(const std::vector<I2cItem>& items,
                                 std::vector<double>* starts = nullptr, double clock = 100e3) {
    veltra::sim::Waveform wave(16e6);
    veltra::sim::I2cBus bus(wave, clock, veltra::sim::I2cWires::channels(kScl, kSda));
    bus.idle(10e-6);
    bus.send(items);
    bus.idlePeriods(4);
    if (starts) *starts = bus.startTimes();
    return wave.words();
}

struct Options {
    std::int32_t showAck = 1, separator = 1, annotations = 1, hex = 1;
};

class I2c : public DecoderTest {
  protected:
    void SetUp() override {
        DecoderTest::SetUp();
        DecodeSetName("I2C");
    }
    std::int32_t decode(std::vector<std::uint32_t>& words, Options o = {},
                        const char* protocol = nullptr, std::int32_t first = 0,
                        std::int32_t end = -1) {
        useBuffer(words);
        if (end < 0) end = static_cast<std::int32_t>(words.size());
        return DecodeI2C(words.data(), out.c_str(), first, end, kRate, kSda, kScl, o.showAck,
                         o.separator, o.annotations, o.hex, protocol, packets.c_str(), error);
    }
};

const std::vector<I2cItem> kWrite = {I2cItem::start(), I2cItem::byte(0xA0), I2cItem::byte(0x12),
                                     I2cItem::byte(0x34, false), I2cItem::stop()};

struct LineCase {
    const char* name;
    Options options;
    std::vector<I2cItem> items;
    const char* text;
};

class I2cLines : public I2c, public ::testing::WithParamInterface<LineCase> {};

TEST_P(I2cLines, ExactText) {
    const LineCase& c = GetParam();
    auto words = synth(c.items);
    ASSERT_EQ(decode(words, c.options), 1) << error;
    EXPECT_EQ(output(), c.text);
    EXPECT_EQ(DecodeTextOffset, rawOutput().size());
}

INSTANTIATE_TEST_SUITE_P(
    Modes, I2cLines,
    ::testing::Values(
        LineCase{"HexCommas", {}, kWrite, " 12.5us, I2C, [S] A0,Write ACK 12,ACK 34,NACK [P]\n"},
        LineCase{"HexBlanks",
                 {1, 2, 1, 1},
                 kWrite,
                 " 12.5us, I2C, [S] A0 Write ACK 12 ACK 34 NACK [P]\n"},
        LineCase{"DecimalCommas",
                 {1, 1, 1, 0},
                 kWrite,
                 " 12.5us, I2C, [S] 160,Write ACK 018,ACK 052,NACK [P]\n"},
        LineCase{"DecimalBlanksOtherSeparator",
                 {1, 7, 1, 0},
                 kWrite,
                 " 12.5us, I2C, [S] 160,Write ACK 018,ACK 052,NACK [P]\n"},
        LineCase{"NoAcknowledges", {0, 1, 1, 1}, kWrite, " 12.5us, I2C, [S] A0,Write 12,34,[P]\n"},
        // Acknowledges are annotations too; only the low byte of the
        // annotations argument counts.
        LineCase{"NoAnnotations", {1, 1, 0, 1}, kWrite, " 12.5us, I2C, A0,12,34,"},
        LineCase{"AnnotationsOf256AreOff", {1, 2, 256, 1}, kWrite, " 12.5us, I2C, A0 12 34 "},
        LineCase{"RepeatedStartIsOneLine",
                 {},
                 {I2cItem::start(), I2cItem::byte(0xA0), I2cItem::byte(0x01), I2cItem::start(),
                  I2cItem::byte(0xA1), I2cItem::byte(0x55, false), I2cItem::stop()},
                 " 12.5us, I2C, [S] A0,Write ACK 01,ACK [S] A1,Read ACK 55,NACK [P]\n"},
        LineCase{"StopRightAfterStart",
                 {},
                 {I2cItem::start(), I2cItem::stop()},
                 " 12.5us, I2C, [S] [P]\n"},
        LineCase{"TwoTransfersTwoLines",
                 {},
                 {I2cItem::start(), I2cItem::byte(0x42, false), I2cItem::stop(), I2cItem::idle(10),
                  I2cItem::start(), I2cItem::byte(0x43), I2cItem::stop()},
                 " 12.5us, I2C, [S] 42,Write NACK [P]\n"
                 "217.5us, I2C, [S] 43,Read ACK [P]\n"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(I2c, PresenterEntriesCarrySamplesAndTextOffsets) {
    auto words =
        synth({I2cItem::start(), I2cItem::byte(0xA0), I2cItem::byte(0x12, false), I2cItem::stop()});
    const std::string proto = writeTemp("i2c_plain.pro", kPlainProtocol);
    ASSERT_EQ(decode(words, {}, proto.c_str()), 1) << error;
    ASSERT_EQ(output(), " 12.5us, I2C, [S] A0,Write ACK 12,NACK [P]\n");
    const auto end = static_cast<std::uint32_t>(words.size()) - 2;
    // Offsets: the line head is 14 bytes, "[S] " 4, "A0," 3, "Write " 6,
    // "ACK " 4, "12," 3, "NACK " 5, "[P]\n" 5 with its CR.
    EXPECT_EQ(entries(),
              (std::vector<Entry>{ev(200, 1, 14), dat(240 + 160 * 8, 0xA0, 8, 18),
                                  ev(240 + 160 * 9, 4, 27), dat(240 + 160 * 17, 0x12, 8, 31),
                                  ev(240 + 160 * 18, 8, 34), ev(240 + 160 * 18 + 120, 2, 39),
                                  ev(end, 127, 44)}));
    EXPECT_EQ(Log().closed, 1);
}

TEST_F(I2c, EventsAreSentWithoutAnnotations) {
    auto words = synth({I2cItem::start(), I2cItem::byte(0xA0, false), I2cItem::stop()});
    const std::string proto = writeTemp("i2c_plain2.pro", kPlainProtocol);
    ASSERT_EQ(decode(words, {0, 1, 0, 1}, proto.c_str()), 1) << error;
    EXPECT_EQ(output(), " 12.5us, I2C, A0,");
    std::vector<std::uint8_t> codes;
    for (const auto& e : entries()) codes.push_back(e.isEvent ? e.data : 0);
    EXPECT_EQ(codes, (std::vector<std::uint8_t>{1, 0, 8, 2, 127}));
}

TEST_F(I2c, DecodeBeginningInsideATransfer) {
    auto words = synth(kWrite);
    // Just after the address byte's acknowledge clock fell (1680): SCL low at
    // the first sample is a falling edge that clears idle; the next bytes are
    // decoded without a line head.
    ASSERT_EQ(decode(words, {}, nullptr, 1700), 1) << error;
    EXPECT_EQ(output(), "12,ACK 34,NACK [P]\n");
    // SDA low with SCL high at the first sample (between START and the first
    // SCL fall) is a START.
    ASSERT_EQ(decode(words, {}, nullptr, 210), 1) << error;
    EXPECT_EQ(output(), " 13.1us, I2C, [S] A0,Write ACK 12,ACK 34,NACK [P]\n");
}

TEST_F(I2c, EndInsideAByteDropsIt) {
    auto words = synth(kWrite);
    // The range ends after the second data byte's sixth bit.
    ASSERT_EQ(decode(words, {}, nullptr, 0, 240 + 160 * 24 + 10), 1) << error;
    EXPECT_EQ(output(), " 12.5us, I2C, [S] A0,Write ACK 12,ACK ");
}

TEST_F(I2c, PacketFileFromAProtocolFile) {
    // A transfer is a packet from START to STOP: the address byte and the
    // first data byte, in hexadecimal.
    const std::string proto =
        writeTemp("i2c.pro",
                  "[PROTOCOL]\nNAME = XFER\n[START]\nTYPE = EVENT\nEVENT = 1\n"
                  "[END]\nTYPE = EVENT\nEVENT = 2\n[FIELDS]\nFIELDS\nADDR.8.H DATA.8.H\n");
    auto words = synth({I2cItem::start(), I2cItem::byte(0xA0), I2cItem::byte(0x12), I2cItem::stop(),
                        I2cItem::idle(10), I2cItem::start(), I2cItem::byte(0x43),
                        I2cItem::byte(0x99, false), I2cItem::stop()});
    ASSERT_EQ(decode(words, {}, proto.c_str()), 1) << error;
    const std::string text = output();
    ASSERT_EQ(text,
              " 12.5us, I2C, [S] A0,Write ACK 12,ACK [P]\n"
              "307.5us, I2C, [S] 43,Read ACK 99,NACK [P]\n");
    // Each packet spans its line of the output file: from the text offset of
    // its START event (after the line head) to that of its STOP event.
    EXPECT_EQ(lfText(readFile(packets)),
              "XFER,200,ADDR,A0,DATA,12,EoP, ,14,38\n"
              "XFER,4920,ADDR,43,DATA,99,EoP, ,57,81\n");
}

// What went onto the wire as tokens: S for each START, the byte in two hex
// digits, the direction word after the first byte of each START, A or N, P.
std::vector<std::string> sentTokens(const std::vector<I2cItem>& items) {
    std::vector<std::string> tokens;
    bool address = false;
    for (const auto& item : items) {
        char buf[8];
        switch (item.kind) {
            case I2cItem::Kind::Start:
                tokens.push_back("S");
                address = true;
                break;
            case I2cItem::Kind::Stop:
                tokens.push_back("P");
                break;
            case I2cItem::Kind::Byte:
                std::snprintf(buf, sizeof buf, "%02X", item.value);
                tokens.push_back(buf);
                if (address) tokens.push_back(item.value & 1 ? "Read" : "Write");
                address = false;
                tokens.push_back(item.ack ? "A" : "N");
                break;
            case I2cItem::Kind::Idle:
                break;
        }
    }
    return tokens;
}

// The decoder's text as the same tokens; line heads are checked apart.
std::vector<std::string> decodedTokens(const std::string& text, std::vector<std::string>* heads) {
    std::vector<std::string> tokens;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto comma = line.find(", I2C, ");
        if (comma != std::string::npos) {
            heads->push_back(line.substr(0, comma + 1));
            line = line.substr(comma + 7);
        }
        // A byte is followed by its comma, and the direction word comes
        // right after that comma.
        for (char& c : line)
            if (c == ',') c = ' ';
        std::istringstream words(line);
        std::string w;
        while (words >> w) {
            if (w == "[S]")
                tokens.push_back("S");
            else if (w == "[P]")
                tokens.push_back("P");
            else if (w == "ACK")
                tokens.push_back("A");
            else if (w == "NACK")
                tokens.push_back("N");
            else
                tokens.push_back(w);
        }
    }
    return tokens;
}

class I2cRandom : public I2c, public ::testing::WithParamInterface<unsigned> {};

TEST_P(I2cRandom, DecodesExactlyWhatWasSent) {
    std::mt19937 rng(GetParam());
    const auto items = veltra::sim::randomI2cTraffic(rng, 150);
    std::vector<double> starts;
    auto words = synth(items, &starts, GetParam() % 2 ? 400e3 : 100e3);
    const std::string proto = writeTemp("i2c_rand.pro", kPlainProtocol);
    ASSERT_EQ(decode(words, {}, proto.c_str()), 1) << error;
    std::vector<std::string> heads;
    EXPECT_EQ(decodedTokens(output(), &heads), sentTokens(items));
    EXPECT_EQ(heads.size(), 150u);  // one line per transfer
    EXPECT_EQ(DecodeTextOffset, rawOutput().size());

    // The presenter saw the same traffic, START events at the SDA edges.
    std::vector<std::string> fed;
    std::vector<std::uint32_t> startSamples;
    for (const auto& e : entries()) {
        char buf[8];
        if (!e.isEvent) {
            std::snprintf(buf, sizeof buf, "%02X", e.data);
            fed.push_back(buf);
        } else if (e.data == 1) {
            fed.push_back("S");
            startSamples.push_back(e.sample);
        } else if (e.data != 127) {
            fed.push_back(e.data == 2 ? "P" : e.data == 4 ? "A" : "N");
        }
    }
    std::vector<std::string> want;
    for (const auto& t : sentTokens(items))
        if (t != "Read" && t != "Write") want.push_back(t);
    EXPECT_EQ(fed, want);
    veltra::sim::Waveform clock(16e6);
    std::vector<std::uint32_t> wantStarts;
    for (double t : starts) wantStarts.push_back(static_cast<std::uint32_t>(clock.sampleAt(t)));
    EXPECT_EQ(startSamples, wantStarts);
}

INSTANTIATE_TEST_SUITE_P(Seeds, I2cRandom, ::testing::Values(1u, 2u, 3u, 4u));

}  // namespace
