#include <random>

#include "spi_harness.h"

namespace {

using namespace spitest;
using veltra::sim::SpiBus;
using veltra::sim::SpiEvent;
using veltra::sim::SpiFormat;
using veltra::sim::Waveform;

// Each test starts with an empty ring and an open output file.
using SPILive = LiveTest<Args, start, decode>;

// SS falls, one byte pair on rising edges, SS rises: the header, the frame's
// empty line, one line stamped with the eighth rising edge; the file holds the
// same text with CR LF.
TEST_F(SPILive, FrontEndFrame) {
    Samples s;
    s.set(kSelect, true, 10).set(kSelect, false, 6);
    const std::size_t eighth = s.word(0xA5, 0x3C, 8);
    s.set(kSelect, true, 10);
    const std::string text = kHeader + "\n\n" + timeText(eighth) + ",A5,3C,";
    EXPECT_EQ(run(Args{}, s), text);
    CloseVeltraFile();
    EXPECT_EQ(readFile(path_), crlf(text));
}

using PatternCase = clockedtest::PatternCase<Args>;
constexpr With<Args> with;

const PatternCase kPatterns[] = {
    // Data lines that change without a clock edge take no bit: the byte that
    // follows is decoded whole.
    {"DataAloneTakesNoBit", Args{},
     [](Samples& s) {
         s.set(kSelect, true).set(kSelect, false);
         for (int i = 0; i < 20; ++i) s.set(kData1, i & 1, 2).set(kData2, !(i & 1), 2);
         const std::size_t t = s.word(0x81, 0x42, 8);
         return "\n\n" + timeText(t) + ",81,42,";
     }},
    {"ByteOfFivePrintsAsFive", Args{},
     [](Samples& s) {
         s.set(kSelect, true).set(kSelect, false);
         const std::size_t t = s.word(0x05, 0x00, 8);
         return "\n\n" + timeText(t) + ",5,0,";
     }},
    // Falling edges: the clock idles high, the pulse falls first.
    {"FallingEdgeStampsTheEighthFall", with([](Args& a) { a.mosiEdge = a.misoEdge = 0; }),
     [](Samples& s) {
         s.set(kClock, true).set(kSelect, true).set(kSelect, false);
         const std::size_t t = s.word(0xC3, 0x7E, 8);
         return "\n\n" + timeText(t) + ",C3,7E,";
     }},
    {"LsbFirst", with([](Args& a) { a.msbFirst = 0; }),
     [](Samples& s) {
         s.set(kSelect, true).set(kSelect, false);
         // Sent LSB first: the first bit received (1) is bit 0.
         const std::size_t t = s.word(0x01, 0x80, 8, false);
         return "\n\n" + timeText(t) + ",1,80,";
     }},
    {"MsbFirstTakesTheFirstBitAsBitSeven", Args{},
     [](Samples& s) {
         s.set(kSelect, true).set(kSelect, false);
         const std::size_t t = s.word(0x80, 0x01, 8);
         return "\n\n" + timeText(t) + ",80,1,";
     }},
    // The edge argument has no effect: each line is sampled on its own edge.
    {"EdgeArgumentHasNoEffect", with([](Args& a) { a.edge = 0; }),
     [](Samples& s) {
         s.set(kSelect, true).set(kSelect, false);
         const std::size_t t = s.word(0x12, 0x34, 8);
         return "\n\n" + timeText(t) + ",12,34,";
     }},
    // SS active low with flags 3: clock edges while SS is high are ignored,
    // and the falling SS edge starts a word pair afresh.
    {"ClockWhileSsHighIsIgnored", Args{},
     [](Samples& s) {
         s.set(kSelect, true);
         s.word(0xFF, 0xFF, 5);
         s.set(kSelect, false);
         const std::size_t t = s.word(0x5A, 0xA5, 8);
         s.set(kSelect, true);
         s.word(0xFF, 0xFF, 8);
         return "\n\n" + timeText(t) + ",5A,A5,";
     }},
    // A frame start in the middle of a word drops the partial words.
    {"FrameStartDropsPartialWords", Args{},
     [](Samples& s) {
         s.set(kSelect, true).set(kSelect, false);
         s.word(0xF, 0xF, 4);
         s.set(kSelect, true).set(kSelect, false);
         const std::size_t t = s.word(0x0F, 0xF0, 8);
         return "\n\n\n" + timeText(t) + ",F,F0,";
     }},
    // Gate without frames: the align word sets the boundaries; clock edges
    // while SS is inactive take no bit.
    {"GateOnlyAfterAlignWord", with([](Args& a) { a.flags = 1; }),
     [](Samples& s) {
         s.set(kSelect, false);
         const std::size_t found = s.word(0x00, 0xFF, 8);
         s.set(kSelect, true);
         s.word(0xFF, 0xFF, 8);
         s.set(kSelect, false);
         const std::size_t t = s.word(0x12, 0x34, 8);
         return "\n" + timeText(found) + ",0,  ,Align Word Found\n" + timeText(t) + ",12,34,";
     }},
    // The same without the gate: the edges while SS is high make a pair too.
    {"NoGateTakesEveryEdge", with([](Args& a) { a.flags = 0; }),
     [](Samples& s) {
         s.set(kSelect, false);
         const std::size_t found = s.word(0x00, 0xFF, 8);
         s.set(kSelect, true);
         const std::size_t t1 = s.word(0xFF, 0xEE, 8);
         s.set(kSelect, false);
         const std::size_t t2 = s.word(0x12, 0x34, 8);
         return "\n" + timeText(found) + ",0,  ,Align Word Found\n" + timeText(t1) + ",FF,EE,\n" +
                timeText(t2) + ",12,34,";
     }},
    // Eight MOSI zeros after ones: found at the eighth zero (the window keeps
    // the last eight bits), then a pair every eight edges. MISO is not looked
    // at before.
    {"AlignWordAfterOnes", with([](Args& a) { a.flags = 0; }),
     [](Samples& s) {
         s.word(0x7, 0x5, 3);
         s.word(0x00, 0x7F, 7);  // seven zeros would not do
         s.word(0x1, 0x1, 1);    // ... a one, then eight zeros
         const std::size_t found = s.word(0x00, 0xAA, 8);
         const std::size_t t1 = s.word(0x01, 0x02, 8);
         const std::size_t t2 = s.word(0xFE, 0xFD, 8);
         return "\n" + timeText(found) + ",0,  ,Align Word Found\n" + timeText(t1) + ",1,2,\n" +
                timeText(t2) + ",FE,FD,";
     }},
    {"AlignWordLsbFirst", with([](Args& a) { a.flags = 0, a.msbFirst = 0; }),
     [](Samples& s) {
         s.word(0x1, 0x0, 1);
         const std::size_t found = s.word(0x00, 0x00, 8);
         const std::size_t t = s.word(0x01, 0x80, 8, false);
         return "\n" + timeText(found) + ",0,  ,Align Word Found\n" + timeText(t) + ",1,80,";
     }},
    // Frames from SS but no edge yet: no word before the first frame start.
    {"NoWordBeforeTheFirstFrame", with([](Args& a) { a.flags = 2; }),
     [](Samples& s) {
         s.word(0x00, 0x00, 8);
         s.word(0x12, 0x34, 8);
         s.set(kSelect, true);
         return std::string();
     }},
    // MOSI on rising, MISO on falling edges: each word has its own line.
    {"SeparateEdgesGiveOneLineEach", with([](Args& a) { a.misoEdge = 0; }),
     [](Samples& s) {
         s.set(kSelect, true).set(kSelect, false);
         std::pair<std::size_t, std::size_t> last;
         for (int b = 7; b >= 0; --b) last = s.pulse((0x96 >> b) & 1, (0x69 >> b) & 1);
         return "\n\n" + timeText(last.first) + ",96,  ,\n" + timeText(last.second) + ",  ,69,";
     }},
    {"SeparateEdgesMisoFirst", with([](Args& a) { a.mosiEdge = 0; }),
     [](Samples& s) {
         s.set(kSelect, true).set(kSelect, false);
         std::pair<std::size_t, std::size_t> last;
         for (int b = 7; b >= 0; --b) last = s.pulse((0x96 >> b) & 1, (0x69 >> b) & 1);
         return "\n\n" + timeText(last.first) + ",  ,69,\n" + timeText(last.second) + ",96,  ,";
     }},
};

class SPIPatterns : public SPILive, public ::testing::WithParamInterface<PatternCase> {};

TEST_P(SPIPatterns, DecodeToTheExpectedText) {
    Samples s;
    s.set(kSelect, true, 8);
    const std::string text = GetParam().build(s);
    s.hold(8);
    EXPECT_EQ(run(GetParam().args, s), kHeader + text);
}

INSTANTIATE_TEST_SUITE_P(Cases, SPIPatterns, ::testing::ValuesIn(kPatterns),
                         [](const auto& p) { return std::string(p.param.name); });

// Which SS edges start a frame (an empty line), for each SS level, with and
// without the gate. SS goes high, low, high, low, high.
struct FrameCase {
    std::uint8_t ssLevel;
    std::uint8_t flags;
    int frames;
};

class SPIFrameStarts : public SPILive, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(SPIFrameStarts, CountEmptyLines) {
    const FrameCase c = GetParam();
    Samples s;
    s.set(kSelect, true, 8);
    for (int i = 0; i < 2; ++i) s.set(kSelect, false, 8).set(kSelect, true, 8);
    Args a;
    a.ssLevel = c.ssLevel;
    a.flags = c.flags;
    EXPECT_EQ(run(a, s), kHeader + std::string(static_cast<std::size_t>(c.frames), '\n'));
}

INSTANTIATE_TEST_SUITE_P(Levels, SPIFrameStarts,
                         ::testing::Values(FrameCase{0, 2, 2}, FrameCase{1, 2, 2},
                                           FrameCase{2, 2, 4}, FrameCase{0, 3, 2},
                                           FrameCase{1, 3, 2},
                                           // Level 2 gates on SS high: only rising edges pass.
                                           FrameCase{2, 3, 2}, FrameCase{3, 2, 0},
                                           FrameCase{0, 1, 0}, FrameCase{0, 0, 0}),
                         [](const auto& p) {
                             return "Level" + std::to_string(p.param.ssLevel) + "Flags" +
                                    std::to_string(p.param.flags);
                         });

// A word whose bits straddle the end of a block: the state runs on, and the
// line carries the time counted across the blocks.
TEST_F(SPILive, WordAcrossABlockBoundary) {
    for (std::size_t before : {kBlock - 30, kBlock - 1, kBlock - 16}) {
        SCOPED_TRACE(before);
        Samples s;
        s.set(kSelect, true, 4).set(kSelect, false, before - s.bytes.size() - 4);
        const std::size_t t = s.word(0xB7, 0x4C, 8);
        s.hold(kBlock);
        ASSERT_GT(t, kBlock);
        drainRing();
        EXPECT_EQ(run(Args{}, s), kHeader + "\n\n" + timeText(t) + ",B7,4C,");
    }
}

// The time stamps count the stream's rate, for every code of the table, and
// 24 MHz, the rate the pod samples at, for a code outside it.
TEST_F(SPILive, TimeStampsFollowTheRateCode) {
    const auto timedAt = [&](std::uint32_t code, double hz) {
        SCOPED_TRACE(code);
        Samples s;
        s.set(kSelect, true).set(kSelect, false, 1000);
        const std::size_t t = s.word(0x01, 0x02, 8);
        Args a;
        a.rateCode = code;
        EXPECT_EQ(run(a, s), kHeader + "\n\n" + timeText(t, hz) + ",1,2,");
    };
    for (const veltra::test::PinnedRate& r : veltra::test::kPinnedRates) timedAt(r.code, r.hz);
    for (std::uint32_t code : veltra::test::kNoRateCodes)
        timedAt(code, veltra::test::kFallbackSamplingHz);
}

// Only the first block of a run writes the header and takes the lines'
// levels; a new run starts the time over.
TEST_F(SPILive, HeaderOncePerRun) {
    Samples s;
    s.set(kSelect, true).set(kSelect, false);
    const std::size_t t = s.word(0x11, 0x22, 8);
    s.hold(2 * kBlock);
    const std::string once = kHeader + "\n\n" + timeText(t) + ",11,22,";
    EXPECT_EQ(run(Args{}, s), once);
    EXPECT_EQ(run(Args{}, s), once);
    EXPECT_EQ(veltra::spi::Decoder().sampleCounter(), 3 * kBlock);
}

// Seeded random transfers in every mode, bit order and SS polarity, MISO on
// the same edge as MOSI or on the other one: the text is exactly what was
// sent, the MOSI and MISO edges given as the front end passes them.
struct ModeCase {
    unsigned mode;
    bool misoOtherEdge;
    bool msbFirst;
    bool csActiveHigh;
    double clockHz;
};

class SPIRandom : public SPILive, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(SPIRandom, DecodesExactlyWhatWasSent) {
    const ModeCase c = GetParam();
    SpiFormat f;
    f.mode = c.mode;
    f.misoOtherEdge = c.misoOtherEdge;
    f.msbFirst = c.msbFirst;
    f.csActiveHigh = c.csActiveHigh;
    std::mt19937 rng(1000 + c.mode * 8 + c.misoOtherEdge * 4 + c.msbFirst * 2 + c.csActiveHigh);
    Waveform wave(24e6);
    SpiBus bus(wave, c.clockHz, f);
    bus.idle(3e-6);
    while (wave.words().size() < 3 * kBlock) {
        bus.transfer(veltra::sim::randomSpiWords(rng, 1 + rng() % 12, 8));
        bus.idle(bus.period() * static_cast<double>(1 + rng() % 40));
    }
    Args a;
    a.msbFirst = c.msbFirst;
    a.mosiEdge = f.mosiRising();
    a.misoEdge = f.misoRising();
    a.ssLevel = c.csActiveHigh ? 1 : 0;
    const std::string text = run(a, wave.podBytes());
    EXPECT_EQ(text, expectedText(bus.events(), wave, f));
    CloseVeltraFile();
    EXPECT_EQ(readFile(path_), crlf(text));
}

std::vector<ModeCase> modeCases() {
    std::vector<ModeCase> out;
    for (unsigned mode = 0; mode < 4; ++mode)
        for (bool other : {false, true})
            out.push_back({mode, other, mode != 1, mode == 2, mode % 2 ? 1e6 : 3e6});
    out.push_back({0, false, false, true, 6e6});
    out.push_back({3, true, true, false, 250e3});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Modes, SPIRandom, ::testing::ValuesIn(modeCases()), [](const auto& p) {
    const ModeCase& c = p.param;
    return "Mode" + std::to_string(c.mode) + (c.misoOtherEdge ? "MisoOtherEdge" : "") +
           (c.msbFirst ? "Msb" : "Lsb") + (c.csActiveHigh ? "CsHigh" : "CsLow") +
           std::to_string(int(c.clockHz / 1000)) + "kHz";
});

}  // namespace
