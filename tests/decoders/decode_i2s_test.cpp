// DecodeI2S on synthesised I2S and left-justified traffic: exact lines for
// the delay, the first word-select level, widths, bit order, hexadecimal and
// signed output and words per line; the presenter bits sent at the
// word-select edge; a word cut by the end of the range; widths outside 1 to
// 32 refused; and seeded random traffic decoded to exactly what was sent.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "decoder_fixture.h"
#include "sim/i2s.h"
#include "veltra.h"

namespace {

using namespace veltra;
using namespace veltra::test;
using veltra::sim::I2sBus;
using veltra::sim::I2sFormat;

// BCLK on channel 3, DATA on 4, WS on 6; 24 MHz and a 1.5 MHz bit clock (16
// samples a bit). After 2 us of idle lines the first frame begins at sample
// 48; bit period k of the recording falls at 48 + 16k and rises 8 samples
// later. With 32-bit slots a standard I2S left word starts at the rising
// edge of period 0 (sample 56, 2.3 us), the right one at period 32 (sample
// 568, 23.7 us), the next left one at period 64 (sample 1080, 45.0 us).
constexpr unsigned kClock = 3, kData = 4, kWs = 6;
constexpr std::uint32_t kRate = 247;

using Frames = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

std::vector<std::uint32_t> synth(const Frames& frames, I2sFormat format = {}) {
    veltra::sim::Waveform wave(24e6);
    I2sBus bus(wave, 1.5e6, format, veltra::sim::I2sWires::channels(kClock, kData, kWs));
    bus.idle(2e-6);
    for (const auto& [left, right] : frames) bus.frame(left, right);
    bus.finish();
    bus.idle(4 * bus.period());
    return wave.words();
}

struct Options {
    std::int32_t delay = 1;
    std::uint32_t firstHigh = 0;
    std::uint32_t clockRising = 1;
    std::uint32_t width = 16;
    std::uint32_t msbFirst = 1;
    std::uint32_t separator = 1;
    std::uint32_t hex = 1;
    std::int32_t perLine = 2;
};

class I2s : public DecoderTest {
  protected:
    void SetUp() override {
        DecoderTest::SetUp();
        DecodeSetName("I2S");
    }
    std::int32_t decode(std::vector<std::uint32_t>& words, const Options& o,
                        const char* protocol = nullptr, std::int32_t end = -1) {
        useBuffer(words);
        if (end < 0) end = static_cast<std::int32_t>(words.size());
        return DecodeI2S(words.data(), out.c_str(), 0, end, kRate, kData, o.delay, 0, o.firstHigh,
                         kWs, 0, kClock, o.clockRising, o.width, o.msbFirst, o.separator, o.hex,
                         o.perLine, protocol, packets.c_str(), error);
    }
};

I2sFormat fmt(unsigned bits, unsigned slotBits, bool leftJustified = false, bool msbFirst = true) {
    return I2sFormat{leftJustified, bits, slotBits, msbFirst};
}

template <typename F>
Options with(F change) {
    Options o;
    change(o);
    return o;
}

struct LineCase {
    const char* name;
    I2sFormat format;
    Frames frames;
    Options options;
    const char* text;
};
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

class I2sLines : public I2s, public ::testing::WithParamInterface<LineCase> {};

TEST_P(I2sLines, ExactText) {
    const LineCase& c = GetParam();
    auto words = synth(c.frames, c.format);
    ASSERT_EQ(decode(words, c.options), 1) << error;
    EXPECT_EQ(output(), c.text);
    EXPECT_EQ(DecodeTextOffset, rawOutput().size());
}

const Frames kFrames = {{0x1234, 0xABCD}, {0x0001, 0xFFFF}};

INSTANTIATE_TEST_SUITE_P(
    Modes, I2sLines,
    ::testing::Values(
        LineCase{"StandardHex",
                 fmt(16, 32),
                 kFrames,
                 {},
                 "\n  2.3us, I2S, 1234,ABCD,\n 45.0us, I2S, 0001,FFFF,"},
        LineCase{"Blanks", fmt(16, 32), kFrames, with([](Options& o) { o.separator = 2; }),
                 "\n  2.3us, I2S, 1234 ABCD \n 45.0us, I2S, 0001 FFFF "},
        // Delay 0 on standard timing reads each word one bit early, from the
        // WS edge: the period before the word (0) and its top 15 bits.
        LineCase{"DelayZeroOnStandardTiming", fmt(16, 32), kFrames,
                 with([](Options& o) { o.delay = 0; }),
                 "\n  2.0us, I2S, 091A,55E6,\n 44.7us, I2S, 0000,7FFF,"},
        LineCase{"LeftJustified", fmt(16, 32, true), kFrames, with([](Options& o) {
                     o.delay = 0;
                     o.firstHigh = 1;
                 }),
                 "\n  2.0us, I2S, 1234,ABCD,\n 44.7us, I2S, 0001,FFFF,"},
        // Delay 1 on left-justified timing reads one bit late.
        LineCase{"DelayOneOnLeftJustified", fmt(16, 32, true), kFrames,
                 with([](Options& o) { o.firstHigh = 1; }),
                 "\n  2.3us, I2S, 2468,579A,\n 45.0us, I2S, 0002,FFFE,"},
        // The first rising WS edge starts the right word of frame one.
        LineCase{"FirstLevelHigh", fmt(16, 32), kFrames, with([](Options& o) { o.firstHigh = 1; }),
                 "\n 23.7us, I2S, ABCD,0001,\n 66.3us, I2S, FFFF,"},
        LineCase{"SignedDecimal",
                 fmt(16, 32),
                 {{0xFFFF, 0x7FFF}, {0x8000, 0x0000}},
                 with([](Options& o) { o.hex = 0; }),
                 "\n  2.3us, I2S, -1,32767,\n 45.0us, I2S, -32768,0,"},
        LineCase{"SignedDecimalBlanks",
                 fmt(16, 32),
                 {{0xFFFF, 0x7FFF}},
                 with([](Options& o) {
                     o.hex = 0;
                     o.separator = 2;
                 }),
                 "\n  2.3us, I2S, -1 32767 "},
        // Full 32-bit slots: each word's last bit follows the WS change.
        LineCase{"Width32Hex",
                 fmt(32, 32),
                 {{0xDEADBEEF, 0x7FFFFFFF}, {0x80000000, 0x00000001}},
                 with([](Options& o) { o.width = 32; }),
                 "\n  2.3us, I2S, DEADBEEF,7FFFFFFF,\n 45.0us, I2S, 80000000,00000001,"},
        LineCase{"Width32Decimal",
                 fmt(32, 32),
                 {{0xDEADBEEF, 0x7FFFFFFF}, {0x80000000, 0x00000001}},
                 with([](Options& o) {
                     o.width = 32;
                     o.hex = 0;
                 }),
                 "\n  2.3us, I2S, -559038737,2147483647,\n 45.0us, I2S, -2147483648,1,"},
        LineCase{"LsbFirst", fmt(16, 32, false, false), kFrames,
                 with([](Options& o) { o.msbFirst = 0; }),
                 "\n  2.3us, I2S, 1234,ABCD,\n 45.0us, I2S, 0001,FFFF,"},
        LineCase{"LsbFirstSigned",
                 fmt(16, 32, false, false),
                 {{0xFFFE, 0x0002}},
                 with([](Options& o) {
                     o.msbFirst = 0;
                     o.hex = 0;
                 }),
                 "\n  2.3us, I2S, -2,2,"},
        LineCase{
            "OneWordPerLine", fmt(16, 32), kFrames, with([](Options& o) { o.perLine = 1; }),
            "\n  2.3us, I2S, 1234,\n 23.7us, I2S, ABCD,\n 45.0us, I2S, 0001,\n 66.3us, I2S, FFFF,"},
        LineCase{
            "NoWordsPerLine", fmt(16, 32), kFrames, with([](Options& o) { o.perLine = 0; }),
            "\n  2.3us, I2S, 1234,\n 23.7us, I2S, ABCD,\n 45.0us, I2S, 0001,\n 66.3us, I2S, FFFF,"},
        // Words per line above a million (here 2^32 - 1): the first word
        // still opens a line with its head.
        LineCase{"NegativeWordsPerLineIsHuge", fmt(16, 32), kFrames,
                 with([](Options& o) { o.perLine = -1; }), "\n  2.3us, I2S, 1234,ABCD,0001,FFFF,"},
        LineCase{"Width12In16BitSlots",
                 fmt(12, 16),
                 {{0xABC, 0x123}, {0x000, 0xFFF}},
                 with([](Options& o) { o.width = 12; }),
                 "\n  2.3us, I2S, ABC,123,\n 23.7us, I2S, 000,FFF,"},
        LineCase{"Width1",
                 fmt(1, 4),
                 {{1, 0}, {0, 1}},
                 with(
                     [](Options& o) {
                         o.width = 1;
                         o.perLine = 4;
                     }),
                 "\n  2.3us, I2S, 1,0,0,1,"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(I2s, BitsGoToThePresenterAtTheWordSelectEdge) {
    auto words = synth({{0x1234, 0xABCD}});
    const std::string proto = writeTemp("i2s_plain.pro", kPlainProtocol);
    ASSERT_EQ(decode(words, {}, proto.c_str()), 1) << error;
    ASSERT_EQ(output(), "\n  2.3us, I2S, 1234,ABCD,");
    // Each word's bits go out before its text: offsets 0, then CR LF, the
    // 14-byte head and "1234,".
    std::vector<Entry> want;
    for (int k = 0; k < 16; ++k)
        want.push_back(dat(56 + 16 * (k + 1), (0x1234 >> (15 - k)) & 1, 1, 0));
    for (int k = 0; k < 16; ++k)
        want.push_back(dat(568 + 16 * (k + 1), (0xABCD >> (15 - k)) & 1, 1, 21));
    want.push_back(ev(static_cast<std::uint32_t>(words.size()) - 2, 127, 26));
    EXPECT_EQ(entries(), want);
}

TEST_F(I2s, WordCutByTheEndEndsTheDecode) {
    auto words = synth(kFrames);
    const std::string proto = writeTemp("i2s_cut.pro", kPlainProtocol);
    // The last right word's WS edge is at sample 1584; its start at 1592 and
    // four of its bits (1608 to 1656) lie before the end at 1664.
    ASSERT_EQ(decode(words, {}, proto.c_str(), 1664), 1) << error;
    EXPECT_EQ(output(), "\n  2.3us, I2S, 1234,ABCD,\n 45.0us, I2S, 0001,");
    ASSERT_EQ(entries().size(), 3u * 16u + 4u + 1u);
    EXPECT_EQ(entries()[3 * 16 + 3], dat(1656, 1, 1, 47));
    // The end-of-data event still follows, at the WS edge where the decode
    // stopped.
    EXPECT_EQ(entries().back(), ev(1584, 127, 47));
}

TEST_F(I2s, NoEdgeToTheFirstLevelLeavesTheFileEmpty) {
    auto words = synth(kFrames);
    // The range ends before the first WS edge (sample 48).
    ASSERT_EQ(decode(words, {}, nullptr, 40), 1) << error;
    EXPECT_EQ(output(), "");
}

class I2sBadWidth : public I2s, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(I2sBadWidth, IsRefused) {
    auto words = synth(kFrames);
    std::remove(out.c_str());
    const std::string proto = writeTemp("i2s_bad.pro", kPlainProtocol);
    EXPECT_EQ(decode(words, with([](Options& o) { o.width = GetParam(); }), proto.c_str()), 0);
    EXPECT_EQ(std::string(error), "Word width " + std::to_string(GetParam()) + " is not 1 to 32");
    EXPECT_FALSE(std::ifstream(out).good());
    EXPECT_EQ(Log().initialized, 0);
}

INSTANTIATE_TEST_SUITE_P(Widths, I2sBadWidth,
                         ::testing::Values(0u, 33u, 37u, 245u, 265u, 0xFFFFFFFFu));

class I2sRandom : public I2s, public ::testing::WithParamInterface<unsigned> {};

TEST_P(I2sRandom, DecodesExactlyWhatWasSent) {
    std::mt19937 rng(GetParam());
    const unsigned width = 1 + rng() % 32;
    const I2sFormat f = fmt(width, width + rng() % 9, rng() % 2 == 0, rng() % 2 == 0);
    Options o;
    o.delay = f.leftJustified ? 0 : 1;
    o.firstHigh = f.leftJustified ? 1 : 0;
    o.width = width;
    o.msbFirst = f.msbFirst;
    o.hex = rng() % 2;
    o.separator = 2;
    o.perLine = static_cast<std::int32_t>(1 + rng() % 4);
    Frames frames;
    for (const auto& fr : veltra::sim::randomI2sFrames(rng, 60, width))
        frames.emplace_back(fr.left, fr.right);
    auto words = synth(frames, f);
    const std::string proto = writeTemp("i2s_rand.pro", kPlainProtocol);
    ASSERT_EQ(decode(words, o, proto.c_str()), 1) << error;

    std::vector<std::string> sent;
    std::vector<std::uint8_t> bits;
    auto add = [&](std::uint32_t w) {
        char buf[24];
        if (o.hex) {
            std::snprintf(buf, sizeof buf, "%0*X", static_cast<int>(1 + (width - 1) / 4), w);
        } else {
            const std::int64_t v =
                w >= (1ull << (width - 1)) ? static_cast<std::int64_t>(w) - (1ll << width) : w;
            std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
        }
        sent.emplace_back(buf);
        for (unsigned b = 0; b < width; ++b)
            bits.push_back((w >> (f.msbFirst ? width - 1 - b : b)) & 1);
    };
    for (const auto& [left, right] : frames) {
        add(left);
        add(right);
    }
    std::vector<std::string> got;
    std::istringstream in(output());
    std::string line;
    std::size_t lines = 0;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        const auto at = line.find(", I2S, ");
        ASSERT_NE(at, std::string::npos) << line;
        ++lines;
        std::istringstream fields(line.substr(at + 7));
        std::string w;
        while (fields >> w) got.push_back(w);
    }
    EXPECT_EQ(got, sent) << "width " << width;
    EXPECT_EQ(lines, (sent.size() + static_cast<std::size_t>(o.perLine) - 1) /
                         static_cast<std::size_t>(o.perLine));
    std::vector<std::uint8_t> fed;
    for (const auto& e : entries())
        if (!e.isEvent) fed.push_back(e.data);
    EXPECT_EQ(fed, bits);
}

INSTANTIATE_TEST_SUITE_P(Seeds, I2sRandom, ::testing::Range(1u, 11u));

}  // namespace
