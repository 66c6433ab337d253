// DecodeSerial on synthesised clocked serial traffic: exact lines for
// framing by the enable edge and by the sync word (most and least
// significant bit first), words per line, widths of 1 to 32, an enable edge
// on a clock edge, a second enable edge that does not realign, the presenter
// bits, widths outside 1 to 32 refused, and seeded random traffic decoded to
// exactly what was sent.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "decoder_fixture.h"
#include "sim/sync_serial.h"
#include "veltra.h"

namespace {

using namespace veltra;
using namespace veltra::test;
using veltra::sim::SyncSerialBus;
using veltra::sim::SyncSerialFormat;
using veltra::sim::SyncSerialWires;
using veltra::sim::SyncSerialWord;

// SELECT on channel 5, CLK on 3, DATA1 on 4 (DATA2 on 7, unused); 8 MHz and a
// 1 MHz clock. After 2 us of idle lines SELECT rises at 2 us; bit k of the
// frame is sampled at the rising clock edge at 3 + k us.
constexpr unsigned kSelect = 5, kClock = 3, kData = 4;
constexpr SyncSerialWires kWires = SyncSerialWires::channels(kSelect, kClock, kData, 7);
constexpr std::uint32_t kRate = 87;

struct Options {
    std::uint32_t sync = 0;
    std::uint32_t enableRising = 1;
    std::uint32_t byEnable = 1;
    std::uint32_t clockRising = 1;
    std::uint32_t width = 8;
    std::uint32_t msbFirst = 1;
    std::uint32_t separator = 1;
    std::int32_t perLine = 16;
};

std::vector<SyncSerialWord> wordsOf(const std::vector<std::uint32_t>& values) {
    std::vector<SyncSerialWord> out;
    for (auto v : values) out.push_back({v, 0});
    return out;
}

// A frame with SELECT (framed = true) or the words alone.
std::vector<std::uint32_t> synth(const std::vector<std::uint32_t>& values,
                                 SyncSerialFormat format = {}, bool framed = true) {
    veltra::sim::Waveform wave(8e6);
    SyncSerialBus bus(wave, 1e6, format, kWires);
    bus.idle(2e-6);
    if (framed)
        bus.frame(wordsOf(values));
    else
        bus.words(wordsOf(values));
    bus.idle(3e-6);
    return wave.words();
}

class Serial : public DecoderTest {
  protected:
    void SetUp() override {
        DecoderTest::SetUp();
        DecodeSetName("SER");
    }
    std::int32_t decode(std::vector<std::uint32_t>& words, const Options& o,
                        const char* protocol = nullptr, std::int32_t end = -1) {
        useBuffer(words);
        if (end < 0) end = static_cast<std::int32_t>(words.size());
        return DecodeSerial(words.data(), out.c_str(), 0, end, kRate, kData, o.sync, o.enableRising,
                            kSelect, o.byEnable, kClock, o.clockRising, o.width, o.msbFirst,
                            o.separator, 0, o.perLine, protocol, packets.c_str(), error);
    }
};

struct LineCase {
    const char* name;
    std::vector<std::uint32_t> values;
    SyncSerialFormat format;
    bool framed;
    Options options;
    const char* text;
};
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

class SerialLines : public Serial, public ::testing::WithParamInterface<LineCase> {};

TEST_P(SerialLines, ExactText) {
    const LineCase& c = GetParam();
    auto words = synth(c.values, c.format, c.framed);
    ASSERT_EQ(decode(words, c.options), 1) << error;
    EXPECT_EQ(output(), c.text);
    EXPECT_EQ(DecodeTextOffset, rawOutput().size());
}

SyncSerialFormat fmt(unsigned bits, bool msbFirst = true) {
    SyncSerialFormat f;
    f.bits = bits;
    f.msbFirst = msbFirst;
    return f;
}

Options opt(std::uint32_t width, std::int32_t perLine = 16) {
    Options o;
    o.width = width;
    o.perLine = perLine;
    return o;
}

Options syncOpt(std::uint32_t sync, std::uint32_t msbFirst = 1) {
    Options o;
    o.byEnable = 0;
    o.sync = sync;
    o.msbFirst = msbFirst;
    return o;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SerialLines,
    ::testing::Values(
        LineCase{
            "EnableHexCommas", {0xA5, 0x3C, 0x01}, fmt(8), true, opt(8), "  2.0us, SER, A5,3C,01,"},
        LineCase{"EnableBlanks",
                 {0xA5, 0x3C},
                 fmt(8),
                 true,
                 [] {
                     Options o = opt(8);
                     o.separator = 2;
                     return o;
                 }(),
                 "  2.0us, SER, A5 3C "},
        // The falling edge of SELECT comes half a clock after the words.
        LineCase{"FallingEnableAfterTheWords",
                 {0xA5},
                 fmt(8),
                 true,
                 [] {
                     Options o = opt(8);
                     o.enableRising = 0;
                     return o;
                 }(),
                 " 11.0us, SER, "},
        LineCase{"TwoWordsPerLine",
                 {0xA5, 0x3C, 0x01},
                 fmt(8),
                 true,
                 opt(8, 2),
                 "  2.0us, SER, A5,3C,\n 26.0us, SER, 01,"},
        // Words per line 0: a line break before every word; the framing line
        // keeps only its head.
        LineCase{"NoWordsPerLine",
                 {0xA5, 0x3C},
                 fmt(8),
                 true,
                 opt(8, 0),
                 "  2.0us, SER, \n 10.0us, SER, A5,\n 18.0us, SER, 3C,"},
        LineCase{"NegativeWordsPerLineIsHuge",
                 {0xA5, 0x3C, 0x01},
                 fmt(8),
                 true,
                 opt(8, -1),
                 "  2.0us, SER, A5,3C,01,"},
        // Bits 1, 0, 0, 0, 0, 0, 0, 0 in time order.
        LineCase{"LsbFirstGivesOne",
                 {0x01},
                 fmt(8, false),
                 true,
                 [] {
                     Options o = opt(8);
                     o.msbFirst = 0;
                     return o;
                 }(),
                 "  2.0us, SER, 01,"},
        LineCase{"MsbFirstGives128", {0x01}, fmt(8, false), true, opt(8), "  2.0us, SER, 80,"},
        LineCase{"Width32",
                 {0xDEADBEEF, 0x00000001},
                 fmt(32),
                 true,
                 opt(32),
                 "  2.0us, SER, DEADBEEF,00000001,"},
        LineCase{"Width12", {0xABC, 0x005}, fmt(12), true, opt(12), "  2.0us, SER, ABC,005,"},
        LineCase{"Width1", {1, 0, 1}, fmt(1), true, opt(1), "  2.0us, SER, 1,0,1,"},
        LineCase{"Width5", {0x1F, 0x10}, fmt(5), true, opt(5), "  2.0us, SER, 1F,10,"},
        // Framing by the sync word (no SELECT; bit k at 2.5 + k us): the
        // line head at its last bit, the sync word first.
        LineCase{"SyncMsbFirst",
                 {0x12, 0xA5, 0x34, 0x56},
                 fmt(8),
                 false,
                 syncOpt(0xA5),
                 " 17.5us, SER, A5,34,56,"},
        LineCase{"SyncLsbFirst",
                 {0x12, 0xA5, 0x34, 0x56},
                 fmt(8, false),
                 false,
                 syncOpt(0xA5, 0),
                 " 17.5us, SER, A5,34,56,"},
        // A sync word of 0 waits for eight bits: the zeros of an empty
        // register do not match at the first bit.
        LineCase{"SyncZeroNeedsAWholeWord",
                 {0x01, 0x00, 0x12, 0x34},
                 fmt(8),
                 false,
                 syncOpt(0x00),
                 " 17.5us, SER, 00,12,34,"},
        LineCase{"SyncAboveTheWidthNeverMatches", {0x12, 0xA5}, fmt(8), false, syncOpt(0x1A5), ""}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Serial, EveryClockedBitGoesToThePresenter) {
    // Sync framing: bits before the sync word go out too.
    auto words = synth({0x12, 0xA5, 0x34}, fmt(8), false);
    const std::string proto = writeTemp("ser_plain.pro", kPlainProtocol);
    ASSERT_EQ(decode(words, syncOpt(0xA5), proto.c_str()), 1) << error;
    ASSERT_EQ(output(), " 17.5us, SER, A5,34,");
    std::vector<Entry> want;
    const std::uint32_t bits = 0x12A534;
    for (int k = 0; k < 24; ++k) {
        // Offsets: nothing before the sync word's line; then the 14-byte
        // head and "A5," go out at bit 15.
        const std::uint32_t text = k < 16 ? 0 : 17;
        want.push_back(dat(20 + 8 * k, (bits >> (23 - k)) & 1, 1, text));
    }
    want.push_back(ev(static_cast<std::uint32_t>(words.size()) - 2, 127, 20));
    EXPECT_EQ(entries(), want);
}

// Hand-clocked bits on the test's own wires: per bit, DATA set, 2 samples,
// CLK rises (with SELECT rising too at the bit `enableAt`), 2 samples, CLK
// falls.
std::vector<std::uint32_t> handClocked(const std::vector<int>& bits, std::size_t enableAt) {
    veltra::sim::Waveform wave(8e6);
    wave.advanceSamples(4);
    for (std::size_t k = 0; k < bits.size(); ++k) {
        wave.set(1u << kData, bits[k] != 0);
        wave.advanceSamples(2);
        wave.set((1u << kClock) | (k == enableAt ? 1u << kSelect : 0u), true);
        wave.advanceSamples(2);
        wave.set(1u << kClock, false);
    }
    wave.advanceSamples(4);
    return wave.words();
}

TEST_F(Serial, EnableEdgeOnAClockEdgeStartsAfterThatBit) {
    // SELECT rises with the clock edge of bit 1 (sample 10): bit 1 is not
    // part of the first word.
    auto words = handClocked({1, 1, 0, 1, 0, 0, 1, 1, 1, 1, 0}, 1);
    ASSERT_EQ(decode(words, opt(4)), 1) << error;
    EXPECT_EQ(output(), "  1.2us, SER, 4,F,");
    // One sample later it is: the enable edge comes before bit 2.
    auto later = handClocked({1, 1, 0, 1, 0, 0, 1, 1, 1, 1, 0}, 99);
    for (std::size_t k = 11; k < later.size(); ++k) later[k] |= 1u << kSelect;
    ASSERT_EQ(decode(later, opt(4)), 1) << error;
    EXPECT_EQ(output(), "  1.4us, SER, 4,F,");
}

TEST_F(Serial, SecondEnableEdgeDoesNotRealign) {
    veltra::sim::Waveform wave(8e6);
    SyncSerialBus bytes(wave, 1e6, fmt(8), kWires);
    SyncSerialBus nibbles(wave, 1e6, fmt(4), kWires);
    bytes.idle(2e-6);
    bytes.frame(wordsOf({0xA5}));
    nibbles.words(wordsOf({0xF}));
    bytes.frame(wordsOf({0x3C, 0x5A}));
    bytes.idle(3e-6);
    auto words = wave.words();
    ASSERT_EQ(decode(words, opt(8)), 1) << error;
    EXPECT_EQ(output(), "  2.0us, SER, A5,F3,C5,");
}

class SerialBadWidth : public Serial, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(SerialBadWidth, IsRefused) {
    auto words = synth({0xA5});
    std::remove(out.c_str());
    Options o = opt(GetParam());
    const std::string proto = writeTemp("ser_bad.pro", kPlainProtocol);
    EXPECT_EQ(decode(words, o, proto.c_str()), 0);
    EXPECT_EQ(std::string(error), "Word width " + std::to_string(GetParam()) + " is not 1 to 32");
    EXPECT_FALSE(std::ifstream(out).good());
    EXPECT_EQ(Log().initialized, 0);
}

INSTANTIATE_TEST_SUITE_P(Widths, SerialBadWidth,
                         ::testing::Values(0u, 33u, 37u, 245u, 265u, 0xFFFFFFFFu));

class SerialRandom : public Serial, public ::testing::WithParamInterface<unsigned> {};

TEST_P(SerialRandom, DecodesExactlyWhatWasSent) {
    std::mt19937 rng(GetParam());
    const unsigned width = 1 + rng() % 32;
    SyncSerialFormat f;
    f.bits = width;
    f.msbFirst = rng() % 2 == 0;
    f.risingEdge = rng() % 2 == 0;
    f.selectActiveHigh = rng() % 2 == 0;
    veltra::sim::Waveform wave(8e6);
    SyncSerialBus bus(wave, 1e6, f, kWires);
    bus.idle(2e-6);
    std::vector<std::string> sent;
    std::vector<std::uint8_t> bits;
    for (int frame = 0; frame < 20; ++frame) {
        const auto list = veltra::sim::randomSyncSerialWords(rng, 1 + rng() % 12, width);
        for (const auto& w : list) {
            char buf[12];
            std::snprintf(buf, sizeof buf, "%0*X", static_cast<int>(1 + (width - 1) / 4), w.data1);
            sent.emplace_back(buf);
            for (unsigned b = 0; b < width; ++b)
                bits.push_back((w.data1 >> (f.msbFirst ? width - 1 - b : b)) & 1);
        }
        bus.frame(list);
        bus.idle(1e-6 * (1 + rng() % 5));
    }
    auto words = wave.words();
    Options o = opt(width, static_cast<std::int32_t>(1 + rng() % 6));
    o.msbFirst = f.msbFirst;
    o.clockRising = f.risingEdge;
    o.enableRising = f.selectActiveHigh;
    o.separator = 2;
    const std::string proto = writeTemp("ser_rand.pro", kPlainProtocol);
    ASSERT_EQ(decode(words, o, proto.c_str()), 1) << error;

    std::vector<std::string> got;
    std::istringstream in(output());
    std::string line;
    std::size_t lines = 0;
    while (std::getline(in, line)) {
        const auto at = line.find(", SER, ");
        ASSERT_NE(at, std::string::npos) << line;
        ++lines;
        std::istringstream fields(line.substr(at + 7));
        std::string w;
        while (fields >> w) got.push_back(w);
    }
    EXPECT_EQ(got, sent);
    EXPECT_EQ(lines, 1 + (sent.size() - 1) / static_cast<std::size_t>(o.perLine))
        << "width " << width;
    std::vector<std::uint8_t> fed;
    for (const auto& e : entries())
        if (!e.isEvent) fed.push_back(e.data);
    EXPECT_EQ(fed, bits);
}

INSTANTIATE_TEST_SUITE_P(Seeds, SerialRandom, ::testing::Range(1u, 9u));

}  // namespace
