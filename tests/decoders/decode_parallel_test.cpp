// DecodeParallel on synthesised parallel buses: exact lines, the value format
// of every width, words per line, clocked against unclocked at the first
// sample, the edge argument, presenter entries with their text offsets, and
// seeded random traffic (any mask, with and without a clock) decoded to
// exactly what was sent.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "decoder_fixture.h"
#include "sim/parallel.h"
#include "veltra.h"

namespace {

using namespace veltra;
using namespace veltra::test;
using veltra::sim::ParallelBus;

// 8 MHz sampling (RateCode 87): a sample is 125 ns.
constexpr std::int32_t kRate = 87;
constexpr double kSample = 1 / 8e6;

struct ParArgs {
    std::uint32_t mask = 0xF0;
    std::uint32_t clock = 0;
    std::uint32_t clocked = 0;
    std::int32_t edge = 1;
    std::uint32_t separator = 1;
    std::uint32_t hex = 1;
    std::int32_t perLine = 4;
};

class Parallel : public DecoderTest {
  protected:
    void SetUp() override {
        DecoderTest::SetUp();
        DecodeSetName("PAR");
    }
    std::int32_t decode(std::vector<std::uint32_t>& words, const ParArgs& a,
                        const char* protocol = nullptr, std::int32_t first = 0,
                        std::int32_t end = -1) {
        useBuffer(words);
        if (end < 0) end = static_cast<std::int32_t>(words.size());
        return DecodeParallel(words.data(), out.c_str(), first, end, kRate, a.mask, a.clock,
                              a.clocked, a.edge, a.separator, a.hex, a.perLine, protocol,
                              packets.c_str(), error);
    }
};

// Unclocked on channels 4-7: 3 for two samples, A for one, F for three, then
// two samples of 0 beyond the decoded range (the range ends two samples
// short of the buffer).
std::vector<std::uint32_t> unclocked(std::uint32_t mask = 0xF0) {
    veltra::sim::Waveform wave(8e6);
    ParallelBus bus(wave, mask);
    bus.hold(0x3, 2 * kSample);
    bus.hold(0xA, 1 * kSample);
    bus.hold(0xF, 3 * kSample);
    bus.hold(0x0, 2 * kSample);
    return wave.words();
}

// Clocked on channel 0 at 1 MHz: after 1 us the words 3, A, 5, C with their
// sampling edges at 12, 20, 28 and 36.
std::vector<std::uint32_t> clocked(bool rising = true) {
    veltra::sim::Waveform wave(8e6);
    ParallelBus bus(wave, 0xF0, 0, 1e6, rising);
    bus.idle(1e-6);
    for (std::uint32_t v : {0x3u, 0xAu, 0x5u, 0xCu}) bus.word(v);
    bus.idle(1e-6);
    return wave.words();
}

struct TextCase {
    const char* name;
    ParArgs args;
    bool clockedBus;
    const char* text;
};

ParArgs with(void (*change)(ParArgs&)) {
    ParArgs a;
    change(a);
    return a;
}

class ParallelText : public Parallel, public ::testing::WithParamInterface<TextCase> {};

TEST_P(ParallelText, ExactText) {
    const TextCase& c = GetParam();
    auto words = c.clockedBus ? clocked(c.args.edge != 0) : unclocked();
    ASSERT_EQ(decode(words, c.args), 1) << error;
    EXPECT_EQ(output(), c.text);
    EXPECT_EQ(DecodeTextOffset, rawOutput().size());
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ParallelText,
    ::testing::Values(
        // Every sample gives a word; no line break at the end of the file.
        TextCase{"UnclockedHexCommas", {}, false, "  0.0ns, PAR, 3,3,A,F,\n500.0ns, PAR, F,F,"},
        TextCase{"UnclockedDecimalBlanks", with([](ParArgs& a) { a.hex = 0, a.separator = 2; }),
                 false, "  0.0ns, PAR, 3 3 10 15 \n500.0ns, PAR, 15 15 "},
        TextCase{"ZeroWordsPerLineIsOne", with([](ParArgs& a) { a.perLine = 0; }), false,
                 "  0.0ns, PAR, 3,\n125.0ns, PAR, 3,\n250.0ns, PAR, A,\n375.0ns, PAR, F,\n500.0ns, "
                 "PAR, F,\n"
                 "625.0ns, PAR, F,"},
        TextCase{"OneWordPerLine", with([](ParArgs& a) { a.perLine = 1; }), false,
                 "  0.0ns, PAR, 3,\n125.0ns, PAR, 3,\n250.0ns, PAR, A,\n375.0ns, PAR, F,\n500.0ns, "
                 "PAR, F,\n"
                 "625.0ns, PAR, F,"},
        // Compared as unsigned: -1 never starts a new line.
        TextCase{"NegativeWordsPerLineIsHuge", with([](ParArgs& a) { a.perLine = -1; }), false,
                 "  0.0ns, PAR, 3,3,A,F,F,F,"},
        TextCase{"ClockedRising", with([](ParArgs& a) { a.clocked = 1, a.perLine = 3; }), true,
                 "  1.5us, PAR, 3,A,5,\n  4.5us, PAR, C,"},
        TextCase{"ClockedFalling", with([](ParArgs& a) { a.clocked = 1, a.edge = 0; }), true,
                 "  1.5us, PAR, 3,A,5,C,"},
        TextCase{"EdgeTwoTakesNoWord", with([](ParArgs& a) { a.clocked = 1, a.edge = 2; }), true,
                 ""},
        // Clock channels count modulo 32: 32 is channel 0.
        TextCase{"ClockChannelModulo32", with([](ParArgs& a) { a.clocked = 1, a.clock = 32; }),
                 true, "  1.5us, PAR, 3,A,5,C,"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Parallel, UnclockedStartsAtTheFirstSampleClockedOneLater) {
    auto words = clocked();
    ParArgs a;
    a.perLine = 100;
    // From the rising edge at 12: unclocked takes sample 12 itself, clocked
    // cannot see an edge there and begins with the next one, at 20.
    ASSERT_EQ(decode(words, a, nullptr, 12, 14), 1) << error;
    EXPECT_EQ(output(), "  1.5us, PAR, 3,3,");
    a.clocked = 1;
    ASSERT_EQ(decode(words, a, nullptr, 12), 1) << error;
    EXPECT_EQ(output(), "  2.5us, PAR, A,5,C,");
    ASSERT_EQ(decode(words, a, nullptr, 11), 1) << error;
    EXPECT_EQ(output(), "  1.5us, PAR, 3,A,5,C,");
}

struct WidthCase {
    std::uint32_t mask;
    std::uint32_t value;  // spread over the mask
    std::uint32_t hex, separator;
    const char* item;
};

class ParallelWidth : public Parallel, public ::testing::WithParamInterface<WidthCase> {};

TEST_P(ParallelWidth, FormatOfTheWidth) {
    const WidthCase& c = GetParam();
    std::vector<std::uint32_t> words(4, ParallelBus::spread(c.value, c.mask));
    ParArgs a;
    a.mask = c.mask;
    a.hex = c.hex;
    a.separator = c.separator;
    ASSERT_EQ(decode(words, a, nullptr, 0, 1), 1) << error;
    EXPECT_EQ(output(), std::string("  0.0ns, PAR, ") + c.item);
}

INSTANTIATE_TEST_SUITE_P(
    Widths, ParallelWidth,
    ::testing::Values(
        // Width 0: no channel, or channels above 15 only.
        WidthCase{0x0, 0, 1, 1, "0,"}, WidthCase{0x0, 0, 0, 2, "0 "},
        WidthCase{0xFFFF0000, 0xFFFF, 1, 1, "0,"}, WidthCase{0x000F, 0xF, 1, 1, "F,"},
        WidthCase{0x000F, 0xF, 0, 1, "15,"}, WidthCase{0x001F, 0x1F, 1, 1, "1F,"},
        WidthCase{0x001F, 0x3, 0, 1, " 3,"}, WidthCase{0x00FF, 0xFF, 0, 1, "255,"},
        WidthCase{0x01FF, 0x1FF, 1, 2, "1FF "}, WidthCase{0x01FF, 0x7, 0, 1, "   7,"},
        WidthCase{0x0FFF, 0xFFF, 0, 1, "4095,"}, WidthCase{0x1FFF, 0x1FFF, 1, 1, "1FFF,"},
        WidthCase{0x1FFF, 0x5, 0, 1, "    5,"},
        // Width 16: four hexadecimal digits, five decimal places.
        WidthCase{0xFFFF, 0x12, 1, 1, "0012,"}, WidthCase{0xFFFF, 0xFFFF, 1, 2, "FFFF "},
        WidthCase{0xFFFF, 0x12, 0, 1, "   18,"}, WidthCase{0xFFFF, 0xFFFF, 0, 2, "65535 "},
        // Scattered channels pack in ascending order, lowest in bit 0.
        WidthCase{0x8421, 0b1010, 1, 1, "A,"}, WidthCase{0x8001, 0b10, 1, 1, "2,"}),
    [](const auto& p) {
        char name[64];
        std::snprintf(name, sizeof name, "Mask%08X_%X_%s%s", p.param.mask, p.param.value,
                      p.param.hex ? "hex" : "dec", p.param.separator == 2 ? "_blank" : "");
        return std::string(name);
    });

TEST_F(Parallel, PresenterEntriesCarryTheOffsetOfTheirSampleStart) {
    veltra::sim::Waveform wave(8e6);
    ParallelBus bus(wave, 0x0FFF);
    bus.hold(0xABC, 2 * kSample);
    bus.hold(0x123, 3 * kSample);
    auto words = wave.words();
    const std::string proto = writeTemp("par.pro", kPlainProtocol);
    ParArgs a;
    a.mask = 0x0FFF;
    a.perLine = 2;
    ASSERT_EQ(decode(words, a, proto.c_str()), 1) << error;
    ASSERT_EQ(output(), "  0.0ns, PAR, ABC,ABC,\n250.0ns, PAR, 123,");
    // The head is 14 bytes, each value 4; the second line's head 16 with
    // its CR LF. The end of data goes out at 3 with the copy of sample 2.
    EXPECT_EQ(entries(),
              (std::vector<Entry>{dat(0, 0x0A, 4, 0), dat(0, 0xBC, 8, 0), dat(1, 0x0A, 4, 18),
                                  dat(1, 0xBC, 8, 18), dat(2, 0x01, 4, 22), dat(2, 0x23, 8, 22),
                                  ev(3, 127, 22)}));
    EXPECT_EQ(DecodeTextOffset, rawOutput().size());
}

TEST_F(Parallel, EmptyMaskSendsZeroBitEntries) {
    auto words = unclocked();
    const std::string proto = writeTemp("par0.pro", kPlainProtocol);
    ParArgs a;
    a.mask = 0;
    ASSERT_EQ(decode(words, a, proto.c_str(), 0, 2), 1) << error;
    EXPECT_EQ(output(), "  0.0ns, PAR, 0,0,");
    EXPECT_EQ(entries(), (std::vector<Entry>{dat(0, 0, 0, 0), dat(1, 0, 0, 16), ev(2, 127, 16)}));
}

TEST_F(Parallel, EdgeTwoStillFeedsTheEndOfData) {
    auto words = clocked();
    const std::string proto = writeTemp("par2.pro", kPlainProtocol);
    ParArgs a;
    a.clocked = 1;
    a.edge = 2;
    ASSERT_EQ(decode(words, a, proto.c_str()), 1) << error;
    EXPECT_EQ(rawOutput(), "");
    EXPECT_EQ(entries(),
              (std::vector<Entry>{ev(static_cast<std::uint32_t>(words.size()) - 2, 127, 0)}));
}

// Clocked, the walk goes from clock edge to clock edge; a signal that the
// protocol file watches still has each of its edges reported at its own
// sample.
TEST_F(Parallel, WatchedSignalEdgesBetweenClockEdges) {
    auto words = clocked();
    const std::uint32_t line12 = 1u << 12;
    for (std::size_t i = 14; i < 25; ++i) words[i] |= line12;
    for (std::size_t i = 33; i < words.size(); ++i) words[i] |= line12;
    const std::string proto =
        writeTemp("par_watch.pro",
                  "[PROTOCOL]\nNAME = A\n[START]\nTYPE = SIGNAL\nSIGNAL = 12\n"
                  "LEVEL = 1\n[FIELDS]\nFIELDS\nB.8.H\n");
    ParArgs a;
    a.clocked = 1;
    ASSERT_EQ(decode(words, a, proto.c_str()), 1) << error;
    ASSERT_EQ(output(), "  1.5us, PAR, 3,A,5,C,");
    const auto end = static_cast<std::uint32_t>(words.size()) - 2;
    EXPECT_EQ(entries(),
              (std::vector<Entry>{dat(12, 0x3, 4, 0), ev(14, 193, 16), dat(20, 0xA, 4, 16),
                                  dat(28, 0x5, 4, 18), ev(33, 193, 20), dat(36, 0xC, 4, 20),
                                  ev(end, 127, 22)}));
}

// ---- Seeded random traffic ----

std::vector<std::uint32_t> items(const std::string& text, bool hex) {
    std::vector<std::uint32_t> out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto at = line.find(", PAR, ");
        std::istringstream values(line.substr(at + 7));
        std::string v;
        while (std::getline(values, v, ','))
            if (!v.empty())
                out.push_back(static_cast<std::uint32_t>(std::stoul(v, nullptr, hex ? 16 : 10)));
    }
    return out;
}

// The presenter's entries of each sample put back together.
std::vector<std::uint32_t> fedWords(const std::vector<Entry>& entries) {
    std::vector<std::uint32_t> out;
    std::uint32_t sample = 0xFFFFFFFF;
    for (const auto& e : entries) {
        if (e.isEvent) continue;
        if (e.sample != sample) out.push_back(0);
        sample = e.sample;
        out.back() = (out.back() << e.bits) | e.data;
    }
    return out;
}

class ParallelRandom : public Parallel, public ::testing::WithParamInterface<unsigned> {};

TEST_P(ParallelRandom, ClockedDecodesExactlyWhatWasSent) {
    std::mt19937 rng(GetParam());
    const unsigned clock = rng() % 16;
    const std::uint32_t mask = static_cast<std::uint32_t>(rng()) & 0xFFFF & ~(1u << clock);
    const bool rising = rng() % 2 != 0;
    veltra::sim::Waveform wave(8e6);
    ParallelBus bus(wave, mask, clock, 1e6, rising);
    bus.idle(1e-6);
    const auto sent = veltra::sim::randomParallelWords(rng, 500, bus.width());
    for (auto v : sent) {
        bus.word(v);
        if (rng() % 4 == 0) bus.idle(1e-6 * (rng() % 3));
    }
    bus.idle(1e-6);
    auto words = wave.words();
    const std::string proto = writeTemp("par_rand.pro", kPlainProtocol);
    ParArgs a;
    a.mask = mask;
    a.clock = clock;
    a.clocked = 1;
    a.edge = rising ? 1 : 0;
    a.hex = GetParam() % 2;
    a.perLine = 1 + static_cast<std::int32_t>(rng() % 20);
    ASSERT_EQ(decode(words, a, proto.c_str()), 1) << error;
    EXPECT_EQ(items(output(), a.hex != 0), sent) << "mask " << mask << " clock " << clock;
    EXPECT_EQ(fedWords(entries()), sent);
    EXPECT_EQ(DecodeTextOffset, rawOutput().size());
}

TEST_P(ParallelRandom, UnclockedGivesEverySample) {
    std::mt19937 rng(GetParam() + 50);
    const std::uint32_t mask = static_cast<std::uint32_t>(rng()) & 0xFFFF;
    veltra::sim::Waveform wave(8e6);
    ParallelBus bus(wave, mask);
    std::vector<std::uint32_t> want;
    for (auto v : veltra::sim::randomParallelWords(rng, 400, bus.width())) {
        const unsigned samples = 1 + rng() % 5;
        bus.hold(v, samples * kSample);
        want.insert(want.end(), samples, v);
    }
    auto words = wave.words();
    ASSERT_EQ(words.size(), want.size());
    want.resize(want.size() - 2);  // the range ends two samples short
    ParArgs a;
    a.mask = mask;
    a.hex = GetParam() % 2;
    a.perLine = 16;
    ASSERT_EQ(decode(words, a), 1) << error;
    EXPECT_EQ(items(output(), a.hex != 0), want) << "mask " << mask;
}

INSTANTIATE_TEST_SUITE_P(Seeds, ParallelRandom, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u));

}  // namespace
