// DecodeSPI and DecodeSPIVariable on synthesised SPI traffic: exact lines for
// every format, the four modes with MOSI and MISO on the same or different
// edges, line framing with and without chip select, words of 1 to 32 bits,
// a word carried over a chip-select change, presenter entries with their text
// offsets, and seeded random traffic decoded to exactly what was sent.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "decoder_fixture.h"
#include "sim/spi.h"
#include "veltra.h"

namespace {

using namespace veltra;
using namespace veltra::test;
using namespace std::string_literals;
using veltra::sim::SpiBus;
using veltra::sim::SpiEvent;
using veltra::sim::SpiFormat;
using veltra::sim::SpiWord;

// 8 MHz sampling (RateCode 87), 1 MHz clock: a bit is 8 samples. After 1 us
// of idle lines chip select falls at sample 8; bit b of the first word has
// its leading clock edge at 16 + 8b and its trailing edge at 20 + 8b.
constexpr unsigned kCs = 3, kClk = 5, kMosi = 7, kMiso = 9;
constexpr std::int32_t kRate = 87;

using Drive = std::function<void(SpiBus&)>;

std::vector<std::uint32_t> synth(SpiFormat format, const Drive& drive,
                                 std::vector<SpiEvent>* events = nullptr, double clock = 1e6) {
    veltra::sim::Waveform wave(8e6);
    SpiBus bus(wave, clock, format, veltra::sim::SpiWires::channels(kCs, kClk, kMosi, kMiso));
    bus.idle(1e-6);
    drive(bus);
    bus.idle(2e-6);
    if (events) *events = bus.events();
    return wave.words();
}

Drive transfer(std::vector<SpiWord> words) {
    return [words](SpiBus& bus) { bus.transfer(words); };
}

struct SpiArgs {
    std::uint32_t separator = 1, format = 1, useCs = 1;
    std::int32_t perLine = 16;
    std::int32_t bits = 8;  // DecodeSPIVariable
    bool mosiRising = true, misoRising = true;
};

SpiArgs forFormat(const SpiFormat& f, SpiArgs a = {}) {
    a.mosiRising = f.mosiRising();
    a.misoRising = f.misoRising();
    return a;
}

class Spi : public DecoderTest {
  protected:
    void SetUp() override {
        DecoderTest::SetUp();
        DecodeSetName("SPI");
    }
    std::int32_t decodeSpi(std::vector<std::uint32_t>& words, const SpiArgs& a = {},
                           std::int32_t first = 0, std::int32_t end = -1) {
        useBuffer(words);
        if (end < 0) end = static_cast<std::int32_t>(words.size());
        return DecodeSPI(words.data(), out.c_str(), first, end, kRate, kCs, kClk, kMosi, kMiso,
                         a.misoRising, a.mosiRising, a.separator, a.format, a.useCs, a.perLine,
                         nullptr, nullptr, error);
    }
    std::int32_t decodeVariable(std::vector<std::uint32_t>& words, const SpiArgs& a = {},
                                const char* protocol = nullptr) {
        useBuffer(words);
        return DecodeSPIVariable(words.data(), out.c_str(), 0,
                                 static_cast<std::int32_t>(words.size()), kRate, kCs, kClk, kMosi,
                                 kMiso, a.misoRising, a.mosiRising, a.separator, a.format, a.useCs,
                                 a.perLine, a.bits, protocol, packets.c_str(), error);
    }
};

// ---- DecodeSPI: exact texts ----

struct PairCase {
    const char* name;
    SpiArgs args;
    Drive drive;
    std::string text;
};

class SpiPairs : public Spi, public ::testing::WithParamInterface<PairCase> {};

TEST_P(SpiPairs, ExactText) {
    const PairCase& c = GetParam();
    auto words = synth(SpiFormat{}, c.drive);
    EXPECT_EQ(decodeSpi(words, c.args), 0);
    EXPECT_EQ(output(), c.text);
}

const std::vector<SpiWord> kTwo = {{0xA5, 0x5A}, {0x01, 0x80}};
const std::vector<SpiWord> kFive = {{1, 0x11}, {2, 0x22}, {3, 0x33}, {4, 0x44}, {5, 0x55}};

INSTANTIATE_TEST_SUITE_P(
    Formats, SpiPairs,
    ::testing::Values(PairCase{"HexCommas",
                               {},
                               transfer(kTwo),
                               "  2.0us, SPI, MOSI: A5, 01, \n  2.0us, SPI, MISO: 5A, 80, \n"},
                      PairCase{"HexBlanks",
                               {2},
                               transfer(kTwo),
                               "  2.0us, SPI, MOSI: A5  01  \n  2.0us, SPI, MISO: 5A  80  \n"},
                      PairCase{"DecimalCommas",
                               {1, 0},
                               transfer(kTwo),
                               "  2.0us, SPI, MOSI: 165,  1,\n  2.0us, SPI, MISO:  90,128,\n"},
                      PairCase{"DecimalBlanksAnyOtherFormat",
                               {2, 7},
                               transfer(kTwo),
                               "  2.0us, SPI, MOSI: 165   1 \n  2.0us, SPI, MISO:  90 128 \n"},
                      PairCase{"Characters",
                               {1, 2},
                               transfer({{'O', 'h'}, {'K', 'i'}}),
                               "  2.0us, SPI, MOSI: OK\n  2.0us, SPI, MISO: hi\n"},
                      // A zero byte is written as it is; the rest of the line stays.
                      PairCase{"CharacterZeroKeepsTheLine",
                               {1, 2},
                               transfer({{'A', 'x'}, {0, 'y'}, {'B', 0}}),
                               "  2.0us, SPI, MOSI: A\0B\n  2.0us, SPI, MISO: xy\0\n"s},
                      // The second transfer starts 16 samples after the first one's
                      // deselect at 144: select at 160, first edge at 168.
                      PairCase{"OnePairPerSelectPeriod",
                               {},
                               [](SpiBus& bus) {
                                   bus.transfer(kTwo);
                                   bus.idle(2e-6);
                                   bus.transfer({{0x42, 0x24}});
                               },
                               "  2.0us, SPI, MOSI: A5, 01, \n  2.0us, SPI, MISO: 5A, 80, \n"
                               " 21.0us, SPI, MOSI: 42, \n 21.0us, SPI, MISO: 24, \n"},
                      // No byte, and the line time is still the first index.
                      PairCase{"EmptySelectPeriod",
                               {},
                               [](SpiBus& bus) {
                                   bus.select();
                                   bus.deselect();
                                   bus.idle(1e-6);
                                   bus.transfer({{0x42, 0x24}});
                               },
                               "  0.0ns, SPI, MOSI: \n  0.0ns, SPI, MISO: \n"
                               "  4.0us, SPI, MOSI: 42, \n  4.0us, SPI, MISO: 24, \n"},
                      // Without chip select: a pair after every third byte, the rest after
                      // the last sample (byte 4 starts at 16 + 3 x 64).
                      PairCase{
                          "ThreeBytesPerLine",
                          {1, 1, 0, 3},
                          transfer(kFive),
                          "  2.0us, SPI, MOSI: 01, 02, 03, \n  2.0us, SPI, MISO: 11, 22, 33, \n"
                          " 26.0us, SPI, MOSI: 04, 05, \n 26.0us, SPI, MISO: 44, 55, \n"},
                      PairCase{"ZeroBytesPerLineIsOne",
                               {1, 1, 0, 0},
                               transfer({{1, 0x11}, {2, 0x22}}),
                               "  2.0us, SPI, MOSI: 01, \n  2.0us, SPI, MISO: 11, \n"
                               " 10.0us, SPI, MOSI: 02, \n 10.0us, SPI, MISO: 22, \n"},
                      PairCase{"OneBytePerLine",
                               {1, 1, 0, 1},
                               transfer({{1, 0x11}, {2, 0x22}}),
                               "  2.0us, SPI, MOSI: 01, \n  2.0us, SPI, MISO: 11, \n"
                               " 10.0us, SPI, MOSI: 02, \n 10.0us, SPI, MISO: 22, \n"},
                      // With chip select the open period at the end is not written.
                      PairCase{"OpenSelectPeriodIsNotWritten",
                               {},
                               [](SpiBus& bus) {
                                   bus.transfer({{1, 2}});
                                   bus.idle(1e-6);
                                   bus.select();
                                   bus.word(3, 4);
                               },
                               "  2.0us, SPI, MOSI: 01, \n  2.0us, SPI, MISO: 02, \n"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Spi, RelativeStampsGiveTheSecondHeadAZeroDelta) {
    auto words = synth(SpiFormat{}, [](SpiBus& bus) {
        bus.transfer({{1, 2}});
        bus.idle(2e-6);
        bus.transfer({{3, 4}});
    });
    StartTimestamp(1);
    decodeSpi(words);
    // The first transfer deselects at 80; the second selects at 96 and its
    // first edge is at 104, 88 samples after the first one's.
    EXPECT_EQ(output(),
              "+  0.0ns, SPI, MOSI: 01, \n+  0.0ns, SPI, MISO: 02, \n"
              "+ 11.0us, SPI, MOSI: 03, \n+  0.0ns, SPI, MISO: 04, \n");
}

TEST_F(Spi, PlainDecoderLeavesTheSharedStateAndItsLastArgumentsAlone) {
    auto words = synth(SpiFormat{}, transfer(kTwo));
    DecodeTextOffset = 12345;
    DecodeSampleRate = 7;
    char untouched[16] = "untouched";
    const std::string proto = writeTemp("spi_plain.pro", kPlainProtocol);
    useBuffer(words);
    EXPECT_EQ(
        DecodeSPI(words.data(), out.c_str(), 0, static_cast<std::int32_t>(words.size()), kRate, kCs,
                  kClk, kMosi, kMiso, 1, 1, 1, 1, 1, 16, proto.c_str(), packets.c_str(), untouched),
        0);
    EXPECT_EQ(DecodeTextOffset, 12345u);
    EXPECT_EQ(DecodeSampleRate, 7);
    EXPECT_STREQ(untouched, "untouched");
    EXPECT_EQ(Log().initialized, 0);
    EXPECT_TRUE(entries().empty());
    EXPECT_EQ(rawOutput(), "  2.0us, SPI, MOSI: A5, 01, \r\n  2.0us, SPI, MISO: 5A, 80, \r\n");

    // An output file that cannot be created: 0, nothing written anywhere.
    EXPECT_EQ(DecodeSPI(words.data(), "/nonexistent/dir/x.txt", 0, 100, kRate, kCs, kClk, kMosi,
                        kMiso, 1, 1, 1, 1, 1, 16, nullptr, nullptr, untouched),
              0);
    EXPECT_STREQ(untouched, "untouched");
}

// A select period far longer than a fixed line text of 100,000 characters
// could hold: one pair of lines with every byte.
TEST_F(Spi, LongSelectPeriodKeepsEveryByte) {
    constexpr std::size_t kBytes = 30000;
    std::vector<SpiWord> sent(kBytes);
    for (std::size_t k = 0; k < kBytes; ++k)
        sent[k] = {static_cast<std::uint32_t>(k & 0xFF),
                   static_cast<std::uint32_t>(0xFF - (k & 0xFF))};
    auto words = synth(SpiFormat{}, transfer(sent), nullptr, 2e6);
    decodeSpi(words);
    std::string mosi = "  1.5us, SPI, MOSI: ", miso = "  1.5us, SPI, MISO: ";
    char item[8];
    for (const auto& w : sent) {
        std::snprintf(item, sizeof item, "%02X, ", w.mosi);
        mosi += item;
        std::snprintf(item, sizeof item, "%02X, ", w.miso);
        miso += item;
    }
    EXPECT_EQ(output(), mosi + "\n" + miso + "\n");
    // Without chip select and with bytesPerLine above the count: the pair
    // after the last sample.
    SpiArgs a;
    a.useCs = 0;
    a.perLine = 100000;
    decodeSpi(words, a);
    EXPECT_EQ(output(), mosi + "\n" + miso + "\n");
}

// ---- Both decoders: the four modes, same and split edges ----

struct ModeCase {
    unsigned mode;
    bool misoOtherEdge;
    const char* time;  // the line time: the first or the second clock edge
};

class SpiModes : public Spi, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(SpiModes, EveryModeAndEdgeSplit) {
    const ModeCase& c = GetParam();
    const SpiFormat f{c.mode, false, true, 8, c.misoOtherEdge};
    auto words = synth(f, transfer({{0xC3, 0x3C}, {0x81, 0x7E}}));
    decodeSpi(words, forFormat(f));
    EXPECT_EQ(output(),
              std::string(c.time) + " SPI, MOSI: C3, 81, \n" + c.time + " SPI, MISO: 3C, 7E, \n");
    ASSERT_EQ(decodeVariable(words, forFormat(f)), 1) << error;
    EXPECT_EQ(output(), std::string("\n") + c.time + " SPI, MISO,MOSI: 3C, C3, 7E, 81, ");
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SpiModes,
    ::testing::Values(ModeCase{0, false, "  2.0us,"}, ModeCase{0, true, "  2.5us,"},
                      ModeCase{1, false, "  2.5us,"}, ModeCase{1, true, "  2.5us,"},
                      ModeCase{2, false, "  2.0us,"}, ModeCase{2, true, "  2.5us,"},
                      // Clock idles high, MOSI on rising edges: the word's
                      // first edge falls, so its second edge times the line.
                      ModeCase{3, false, "  2.5us,"}, ModeCase{3, true, "  2.5us,"}),
    [](const auto& p) {
        return "Mode" + std::to_string(p.param.mode) + (p.param.misoOtherEdge ? "Split" : "");
    });

// ---- DecodeSPIVariable: exact texts ----

struct WordCase {
    const char* name;
    SpiArgs args;
    unsigned bits;  // of the traffic
    std::vector<SpiWord> words;
    const char* text;
};

class SpiWords : public Spi, public ::testing::WithParamInterface<WordCase> {};

TEST_P(SpiWords, ExactText) {
    const WordCase& c = GetParam();
    auto words = synth(SpiFormat{0, false, true, c.bits}, transfer(c.words));
    ASSERT_EQ(decodeVariable(words, c.args), 1) << error;
    EXPECT_EQ(output(), c.text);
    EXPECT_EQ(DecodeTextOffset, rawOutput().size());
}

SpiArgs bits(std::int32_t n, std::uint32_t format = 1, std::uint32_t separator = 1) {
    SpiArgs a;
    a.bits = n;
    a.format = format;
    a.separator = separator;
    return a;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, SpiWords,
    ::testing::Values(
        WordCase{"EightBitHex", {}, 8, kTwo, "\n  2.0us, SPI, MISO,MOSI: 5A, A5, 80, 01, "},
        WordCase{"TwelveBitHex",
                 bits(12),
                 12,
                 {{0xABC, 0x123}},
                 "\n  2.0us, SPI, MISO,MOSI: 123, ABC, "},
        WordCase{"ThirtyTwoBitsKeepThemAll",
                 bits(32),
                 32,
                 {{0xDEADBEEF, 0x00000001}},
                 "\n  2.0us, SPI, MISO,MOSI: 00000001, DEADBEEF, "},
        WordCase{"ThirtyTwoBitDecimalIsUnsigned",
                 bits(32, 0),
                 32,
                 {{0xFFFFFFFF, 7}},
                 "\n  2.0us, SPI, MISO,MOSI: 7,4294967295,"},
        WordCase{
            "DecimalBlanks", bits(10, 0, 2), 10, {{1023, 0}}, "\n  2.0us, SPI, MISO,MOSI: 0 1023 "},
        WordCase{"FiveBitsHexBlanks",
                 bits(5, 1, 2),
                 5,
                 {{0x1F, 0x01}},
                 "\n  2.0us, SPI, MISO,MOSI: 01  1F  "},
        WordCase{"OneBit", bits(1), 1, {{1, 0}, {0, 1}}, "\n  2.0us, SPI, MISO,MOSI: 0, 1, 1, 0, "},
        WordCase{"TwentyNineBitsEightDigits",
                 bits(29),
                 29,
                 {{0x1FFFFFFF, 0x10}},
                 "\n  2.0us, SPI, MISO,MOSI: 00000010, 1FFFFFFF, "},
        WordCase{"Characters",
                 bits(8, 2),
                 8,
                 {{'O', 'h'}, {'K', 'i'}},
                 "\n  2.0us, SPI, MISO,MOSI: hOiK"},
        WordCase{"ZeroBitsAreEight", bits(0), 8, kTwo,
                 "\n  2.0us, SPI, MISO,MOSI: 5A, A5, 80, 01, "},
        WordCase{"FortyBitsAreEight", bits(40), 8, kTwo,
                 "\n  2.0us, SPI, MISO,MOSI: 5A, A5, 80, 01, "},
        // A line per pair; the second word's first edge is at 80.
        WordCase{"ZeroWordsPerLine",
                 [] {
                     SpiArgs a;
                     a.perLine = 0;
                     return a;
                 }(),
                 8, kTwo, "\n  2.0us, SPI, MISO,MOSI: 5A, A5, \n 10.0us, SPI, MISO,MOSI: 80, 01, "},
        WordCase{"OneWordPerLine",
                 [] {
                     SpiArgs a;
                     a.perLine = 1;
                     return a;
                 }(),
                 8, kTwo, "\n  2.0us, SPI, MISO,MOSI: 5A, A5, \n 10.0us, SPI, MISO,MOSI: 80, 01, "},
        // Every line has the time of its own first word: the third word's
        // first edge is at 16 + 2 x 64.
        WordCase{"EachLineTimedByItsFirstWord",
                 [] {
                     SpiArgs a;
                     a.perLine = 2;
                     return a;
                 }(),
                 8,
                 {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}},
                 "\n  2.0us, SPI, MISO,MOSI: 02, 01, 04, 03, "
                 "\n 18.0us, SPI, MISO,MOSI: 06, 05, 08, 07, "
                 "\n 34.0us, SPI, MISO,MOSI: 0A, 09, "}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Spi, TwelveBitWordsReachThePresenterSplitWithTextOffsets) {
    auto words = synth(SpiFormat{0, false, true, 12}, transfer({{0xABC, 0x123}}));
    const std::string proto = writeTemp("spi12.pro", kPlainProtocol);
    ASSERT_EQ(decodeVariable(words, bits(12), proto.c_str()), 1) << error;
    ASSERT_EQ(output(), "\n  2.0us, SPI, MISO,MOSI: 123, ABC, ");
    // Select at 8; the 24th edge at 20 + 8 x 11; deselect at 112. The head
    // is 16 bytes with its CR LF, "MISO,MOSI: " 11, the two words 10.
    const auto end = static_cast<std::uint32_t>(words.size()) - 2;
    EXPECT_EQ(entries(),
              (std::vector<Entry>{ev(8, 1, 0), dat(108, 0x01, 4, 27), dat(108, 0x23, 8, 27),
                                  dat(108, 0x0A, 4, 37, 2), dat(108, 0xBC, 8, 37, 2),
                                  ev(112, 2, 37), ev(end, 127, 37)}));
    EXPECT_EQ(Log().closed, 1);
}

TEST_F(Spi, WordsAboveSixteenBitsReachThePresenterAsBytes) {
    auto words = synth(SpiFormat{0, false, true, 20}, transfer({{0xABCDE, 0x12345}}));
    const std::string proto = writeTemp("spi20.pro", kPlainProtocol);
    ASSERT_EQ(decodeVariable(words, bits(20), proto.c_str()), 1) << error;
    std::vector<Entry> data;
    for (const auto& e : entries())
        if (!e.isEvent) data.push_back(Entry{0, e.data, e.bits, e.channel, 0, 0});
    EXPECT_EQ(data, (std::vector<Entry>{dat(0, 0x1, 4, 0), dat(0, 0x23, 8, 0), dat(0, 0x45, 8, 0),
                                        dat(0, 0xA, 4, 0, 2), dat(0, 0xBC, 8, 0, 2),
                                        dat(0, 0xDE, 8, 0, 2)}));
}

TEST_F(Spi, WithoutChipSelectTheSelectEventComesOnceAtTheFirstSample) {
    auto words = synth(SpiFormat{}, [](SpiBus& bus) {
        bus.transfer({{1, 2}});
        bus.transfer({{3, 4}});
    });
    const std::string proto = writeTemp("spi_nocs.pro", kPlainProtocol);
    SpiArgs a;
    a.useCs = 0;
    ASSERT_EQ(decodeVariable(words, a, proto.c_str()), 1) << error;
    std::vector<std::pair<std::uint32_t, int>> events;
    for (const auto& e : entries())
        if (e.isEvent) events.push_back({e.sample, e.data});
    const auto end = static_cast<std::uint32_t>(words.size()) - 2;
    // The end-of-data event goes out on the channel of the last MOSI word.
    EXPECT_EQ(events, (std::vector<std::pair<std::uint32_t, int>>{{0, 1}, {end, 127}}));
    EXPECT_EQ(entries().back().channel, 2);
    EXPECT_EQ(output(), "\n  2.0us, SPI, MISO,MOSI: 02, 01, 04, 03, ");
}

// Two select periods of four clock cycles each: DecodeSPIVariable carries the
// 8-bit word over the select change, DecodeSPI starts counting again and has
// no byte in either period.
TEST_F(Spi, WordCarriedOverAChipSelectChange) {
    auto words = synth(SpiFormat{0, false, true, 4}, [](SpiBus& bus) {
        bus.transfer({{0xA, 0x5}});
        bus.idle(1e-6);
        bus.transfer({{0x3, 0xC}});
    });
    const std::string proto = writeTemp("spi_carry.pro", kPlainProtocol);
    ASSERT_EQ(decodeVariable(words, {}, proto.c_str()), 1) << error;
    // The word began in the first period, at sample 16.
    EXPECT_EQ(output(), "\n  2.0us, SPI, MISO,MOSI: 5C, A3, ");
    // Select periods 8 to 48 and 56 to 96; the word completes on the
    // second period's last clock edge, at 92.
    const auto end = static_cast<std::uint32_t>(words.size()) - 2;
    EXPECT_EQ(entries(),
              (std::vector<Entry>{ev(8, 1, 0), ev(48, 2, 0), ev(56, 1, 0), dat(92, 0x5C, 8, 27),
                                  dat(92, 0xA3, 8, 35, 2), ev(96, 2, 35), ev(end, 127, 35)}));

    // Each period is timed by its own first edges (16 and 64).
    decodeSpi(words);
    EXPECT_EQ(output(),
              "  2.0us, SPI, MOSI: \n  2.0us, SPI, MISO: \n"
              "  8.0us, SPI, MOSI: \n  8.0us, SPI, MISO: \n");
}

// The walk goes from clock edge to clock edge; a signal that the protocol
// file watches still has each of its edges reported at its own sample, also
// between two clock edges of a word.
TEST_F(Spi, WatchedSignalEdgesBetweenClockEdges) {
    auto words = synth(SpiFormat{}, transfer(kTwo));
    const std::uint32_t line12 = 1u << 12;
    for (std::size_t i = 30; i < 50; ++i) words[i] |= line12;
    for (std::size_t i = 130; i < words.size(); ++i) words[i] |= line12;
    const std::string proto =
        writeTemp("spi_watch.pro",
                  "[PROTOCOL]\nNAME = A\n[START]\nTYPE = SIGNAL\nSIGNAL = 12\n"
                  "LEVEL = 1\n[FIELDS]\nFIELDS\nB.8.H\n");
    ASSERT_EQ(decodeVariable(words, {}, proto.c_str()), 1) << error;
    ASSERT_EQ(output(), "\n  2.0us, SPI, MISO,MOSI: 5A, A5, 80, 01, ");
    const auto end = static_cast<std::uint32_t>(words.size()) - 2;
    EXPECT_EQ(entries(),
              (std::vector<Entry>{ev(8, 1, 0), ev(30, 193, 0), dat(76, 0x5A, 8, 27),
                                  dat(76, 0xA5, 8, 35, 2), ev(130, 193, 35), dat(140, 0x80, 8, 35),
                                  dat(140, 0x01, 8, 43, 2), ev(144, 2, 43), ev(end, 127, 43)}));
}

TEST_F(Spi, VariableDecoderFailsLikeTheFrame) {
    auto words = synth(SpiFormat{}, transfer(kTwo));
    Log().failWith = "bad protocol";
    const std::string proto = writeTemp("spi_fail.pro", kPlainProtocol);
    EXPECT_EQ(decodeVariable(words, {}, proto.c_str()), 0);
    EXPECT_STREQ(error, "bad protocol");
    EXPECT_FALSE(std::ifstream(out).good());
}

// ---- Seeded random traffic ----

// The hexadecimal items after each marker of the text, line by line.
std::vector<std::vector<std::uint32_t>> hexItems(const std::string& text,
                                                 const std::string& marker) {
    std::vector<std::vector<std::uint32_t>> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const auto at = line.find(marker);
        if (at == std::string::npos) continue;
        std::istringstream items(line.substr(at + marker.size()));
        std::vector<std::uint32_t> values;
        std::string item;
        while (items >> item)
            values.push_back(static_cast<std::uint32_t>(std::stoul(item, nullptr, 16)));
        lines.push_back(values);
    }
    return lines;
}

struct RandomTraffic {
    SpiFormat format;
    std::vector<std::vector<SpiWord>> transfers;
};

RandomTraffic randomTraffic(unsigned seed, bool anyWidth) {
    std::mt19937 rng(seed);
    RandomTraffic t;
    t.format.mode = rng() % 4;
    t.format.misoOtherEdge = rng() % 2 != 0;
    t.format.bits = anyWidth ? 1 + rng() % 32 : 8;
    for (int k = 0; k < 40; ++k)
        t.transfers.push_back(veltra::sim::randomSpiWords(rng, 1 + rng() % 6, t.format.bits));
    return t;
}

std::vector<std::uint32_t> synthRandom(const RandomTraffic& t, std::vector<SpiEvent>* events,
                                       unsigned seed) {
    std::mt19937 rng(seed);
    return synth(
        t.format,
        [&](SpiBus& bus) {
            for (const auto& words : t.transfers) {
                bus.transfer(words);
                bus.idle(1e-6 * (1 + rng() % 5));
            }
        },
        events);
}

class SpiRandom : public Spi, public ::testing::WithParamInterface<unsigned> {};

TEST_P(SpiRandom, VariableDecodesExactlyWhatWasSent) {
    const RandomTraffic t = randomTraffic(GetParam(), true);
    std::vector<SpiEvent> events;
    auto words = synthRandom(t, &events, GetParam());
    const std::string proto = writeTemp("spi_rand.pro", kPlainProtocol);
    SpiArgs a = forFormat(t.format);
    a.bits = static_cast<std::int32_t>(t.format.bits);
    a.perLine = 1000;
    ASSERT_EQ(decodeVariable(words, a, proto.c_str()), 1) << error;
    const std::string text = output();
    EXPECT_EQ(DecodeTextOffset, rawOutput().size());

    // A line per transfer, MISO then MOSI for each word.
    std::vector<std::vector<std::uint32_t>> want;
    for (const auto& words2 : t.transfers) {
        want.emplace_back();
        for (const auto& w : words2) {
            want.back().push_back(w.miso);
            want.back().push_back(w.mosi);
        }
    }
    EXPECT_EQ(hexItems(text, "MISO,MOSI:"), want)
        << "mode " << t.format.mode << ", " << t.format.bits << " bits";

    // The presenter got each word at the sample of its last clock edge: the
    // trailing edge of its last bit, half a period after the leading one.
    veltra::sim::Waveform clock(8e6);
    const bool bothLeading = !t.format.cpha() && !t.format.misoOtherEdge;
    std::vector<std::uint32_t> wantSamples, gotSamples;
    for (const auto& e : events)
        if (e.kind == SpiEvent::Kind::Word)
            wantSamples.push_back(static_cast<std::uint32_t>(
                clock.sampleAt(std::max(e.time, e.misoTime) + (bothLeading ? 0.5e-6 : 0.0))));
    std::uint32_t last = 0xFFFFFFFF;
    for (const auto& e : entries())
        if (!e.isEvent && e.channel == 2 && e.sample != last) gotSamples.push_back(last = e.sample);
    EXPECT_EQ(gotSamples, wantSamples);
}

TEST_P(SpiRandom, PlainDecoderDecodesExactlyWhatWasSent) {
    const RandomTraffic t = randomTraffic(GetParam() + 100, false);
    auto words = synthRandom(t, nullptr, GetParam());
    decodeSpi(words, forFormat(t.format));
    std::vector<std::vector<std::uint32_t>> mosi, miso;
    for (const auto& words2 : t.transfers) {
        mosi.emplace_back();
        miso.emplace_back();
        for (const auto& w : words2) {
            mosi.back().push_back(w.mosi);
            miso.back().push_back(w.miso);
        }
    }
    const std::string text = output();
    EXPECT_EQ(hexItems(text, "MOSI: "), mosi) << "mode " << t.format.mode;
    EXPECT_EQ(hexItems(text, "MISO: "), miso) << "mode " << t.format.mode;
}

INSTANTIATE_TEST_SUITE_P(Seeds, SpiRandom, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u));

}  // namespace
