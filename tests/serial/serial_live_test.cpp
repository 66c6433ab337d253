#include <random>

#include "serial_harness.h"
#include "sim/stimuli.h"

namespace {

using namespace serialtest;
using veltra::sim::SyncSerialBus;
using veltra::sim::SyncSerialFormat;
using veltra::sim::SyncSerialWord;
using veltra::sim::Waveform;

// Each test starts with an empty ring and an open output file.
using SerialLive = LiveTest<Args, start, decode>;

// SELECT rises, one 16-bit word pair, SELECT falls: the header, the SELECT
// line, the pair stamped with the last bit's edge; 0x00AB prints as AB. The
// file holds the same text with CR LF.
TEST_F(SerialLive, SelectSignalFrame) {
    Samples s;
    s.hold(10);
    const std::size_t rise = s.bytes.size();
    s.set(kSelect, true, 6);
    const std::size_t last = s.word(0x00AB, 0x1234, 16);
    s.set(kSelect, false, 10);
    Args a;
    a.wordBits = 16;
    const std::string text = kHeader + selectLine(rise, true) + pairLine(last, 0xAB, 0x1234);
    EXPECT_EQ(run(a, s), text);
    CloseVeltraFile();
    EXPECT_EQ(readFile(path_), crlf(text));
}

// The time stamps count the stream's rate, for every code of the table, and
// 24 MHz, the rate the pod samples at, for a code outside it.
TEST_F(SerialLive, TimeStampsFollowTheRateCode) {
    const auto timedAt = [&](std::uint32_t code, double hz) {
        SCOPED_TRACE(code);
        Samples s;
        s.hold(1000);
        const std::size_t rise = s.bytes.size();
        s.set(kSelect, true, 6);
        const std::size_t last = s.word(0x5A, 0xC3, 8);
        Args a;
        a.rateCode = code;
        EXPECT_EQ(run(a, s), kHeader + "\n" + timeText(rise, hz) + ",,,SELECT RISING\n" +
                                 timeText(last, hz) + ",5A,C3,");
    };
    for (const veltra::test::PinnedRate& r : veltra::test::kPinnedRates) timedAt(r.code, r.hz);
    for (std::uint32_t code : veltra::test::kNoRateCodes)
        timedAt(code, veltra::test::kFallbackSamplingHz);
}

using PatternCase = clockedtest::PatternCase<Args>;
constexpr With<Args> with;

// SELECT high, low, high, low; returns the sample of each edge.
std::vector<std::size_t> toggleSelect(Samples& s) {
    std::vector<std::size_t> at;
    for (int i = 0; i < 4; ++i) {
        at.push_back(s.bytes.size());
        s.set(kSelect, i % 2 == 0, 8);
    }
    return at;
}

const PatternCase kPatterns[] = {
    {"SelectFallingOnlyAtLevel0", with([](Args& a) { a.selectLevel = 0; }),
     [](Samples& s) {
         const auto at = toggleSelect(s);
         return selectLine(at[1], false) + selectLine(at[3], false);
     }},
    {"SelectRisingOnlyAtLevel1", Args{},
     [](Samples& s) {
         const auto at = toggleSelect(s);
         return selectLine(at[0], true) + selectLine(at[2], true);
     }},
    {"BothEdgesAtLevel2", with([](Args& a) { a.selectLevel = 2; }),
     [](Samples& s) {
         const auto at = toggleSelect(s);
         return selectLine(at[0], true) + selectLine(at[1], false) + selectLine(at[2], true) +
                selectLine(at[3], false);
     }},
    // With the gate, level 2 passes SELECT high only: rising edges.
    {"GatedLevel2TakesRisingEdges", with([](Args& a) { a.selectLevel = 2, a.flags = 3; }),
     [](Samples& s) {
         const auto at = toggleSelect(s);
         return selectLine(at[0], true) + selectLine(at[2], true);
     }},
    // Active low with the gate: clock edges while SELECT is high take no bit.
    {"GateIgnoresClockWhileInactive", with([](Args& a) { a.selectLevel = 0, a.flags = 3; }),
     [](Samples& s) {
         s.set(kSelect, true);
         const std::size_t fall = s.bytes.size();
         s.set(kSelect, false);
         s.word(0x3, 0x3, 3);
         s.set(kSelect, true);
         s.word(0xFF, 0xFF, 8);
         s.set(kSelect, false, 0);
         const std::size_t fall2 = s.bytes.size();
         s.hold(4);
         const std::size_t last = s.word(0x5A, 0xC3, 8);
         return selectLine(fall, false) + selectLine(fall2, false) + pairLine(last, 0x5A, 0xC3);
     }},
    // Data changes without a clock edge take no bit.
    {"DataAloneTakesNoBit", Args{},
     [](Samples& s) {
         const std::size_t rise = s.bytes.size();
         s.set(kSelect, true);
         for (int i = 0; i < 20; ++i) s.set(kData1, i & 1, 2).set(kData2, i & 2, 2);
         const std::size_t last = s.word(0x81, 0x18, 8);
         return selectLine(rise, true) + pairLine(last, 0x81, 0x18);
     }},
    {"FallingClockEdge", with([](Args& a) { a.clockEdge = 0; }),
     [](Samples& s) {
         s.set(kClock, true);
         const std::size_t rise = s.bytes.size();
         s.set(kSelect, true);
         const std::size_t last = s.word(0x96, 0x0F, 8);
         return selectLine(rise, true) + pairLine(last, 0x96, 0x0F);
     }},
    // Only the low byte of the clock-edge argument counts (stored as 8 bits).
    {"ClockEdgeIsEightBits", with([](Args& a) { a.clockEdge = 0x100; }),
     [](Samples& s) {
         s.set(kClock, true);
         const std::size_t rise = s.bytes.size();
         s.set(kSelect, true);
         const std::size_t last = s.word(0x96, 0x0F, 8);
         return selectLine(rise, true) + pairLine(last, 0x96, 0x0F);
     }},
    {"LsbFirst", with([](Args& a) { a.msbFirst = 0, a.wordBits = 12; }),
     [](Samples& s) {
         const std::size_t rise = s.bytes.size();
         s.set(kSelect, true);
         // The first bit received (1) is bit 0 of DATA1's word.
         const std::size_t last = s.word(0x001, 0x800, 12, false);
         return selectLine(rise, true) + pairLine(last, 0x001, 0x800);
     }},
    {"MsbFirstTakesTheFirstBitAsTheTopBit", with([](Args& a) { a.wordBits = 12; }),
     [](Samples& s) {
         const std::size_t rise = s.bytes.size();
         s.set(kSelect, true);
         const std::size_t last = s.word(0x800, 0x001, 12);
         return selectLine(rise, true) + pairLine(last, 0x800, 0x001);
     }},
    {"OneBitWords", with([](Args& a) { a.wordBits = 1; }),
     [](Samples& s) {
         const std::size_t rise = s.bytes.size();
         s.set(kSelect, true);
         const std::size_t t1 = s.word(1, 0, 1);
         const std::size_t t2 = s.word(0, 1, 1);
         return selectLine(rise, true) + pairLine(t1, 1, 0) + pairLine(t2, 0, 1);
     }},
    // A frame start in the middle of a word drops the partial words.
    {"FrameStartDropsPartialWords", Args{},
     [](Samples& s) {
         const std::size_t rise = s.bytes.size();
         s.set(kSelect, true);
         s.word(0x7, 0x7, 5);
         s.set(kSelect, false);
         const std::size_t rise2 = s.bytes.size();
         s.set(kSelect, true);
         const std::size_t last = s.word(0x42, 0x24, 8);
         return selectLine(rise, true) + selectLine(rise2, true) + pairLine(last, 0x42, 0x24);
     }},
    {"NoWordBeforeTheFirstFrame", Args{},
     [](Samples& s) {
         s.word(0x42, 0x24, 8);
         s.word(0x42, 0x24, 8);
         return std::string();
     }},
    // A 32-bit align word, MSB first: the window keeps all 32 bits. Found at
    // its last bit, searched once: a second copy is plain data.
    {"AlignWord32Msb",
     with([](Args& a) { a.flags = 0, a.alignWord = 0xDEADBEEF, a.wordBits = 32; }),
     [](Samples& s) {
         s.word(0x5, 0x0, 3);
         const std::size_t found = s.word(0xDEADBEEF, 0xFFFFFFFF, 32);
         const std::size_t t1 = s.word(0xDEADBEEF, 0x00000001, 32);
         const std::size_t t2 = s.word(0x80000000, 0xFFFFFFFF, 32);
         return "\n" + timeText(found) + ",DEADBEEF,  ,Align Word Found" +
                pairLine(t1, 0xDEADBEEF, 1) + pairLine(t2, 0x80000000, 0xFFFFFFFF);
     }},
    {"AlignWord32Lsb",
     with([](Args& a) { a.flags = 0, a.msbFirst = 0, a.alignWord = 0x8000F001, a.wordBits = 32; }),
     [](Samples& s) {
         s.word(0x3, 0x0, 2, false);
         const std::size_t found = s.word(0x8000F001, 0, 32, false);
         const std::size_t t1 = s.word(0x1, 0x80000000, 32, false);
         return "\n" + timeText(found) + ",8000F001,  ,Align Word Found" +
                pairLine(t1, 1, 0x80000000);
     }},
    {"AlignWord5Lsb",
     with([](Args& a) { a.flags = 0, a.msbFirst = 0, a.alignWord = 0x16, a.wordBits = 5; }),
     [](Samples& s) {
         s.word(0x1F, 0x0, 5, false);
         const std::size_t found = s.word(0x16, 0, 5, false);
         const std::size_t t1 = s.word(0x0B, 0x1F, 5, false);
         return "\n" + timeText(found) + ",16,  ,Align Word Found" + pairLine(t1, 0x0B, 0x1F);
     }},
    // The align word 0 needs word-size zeros on DATA1 after the last one.
    {"AlignWordZeroNeedsAFullWindow", with([](Args& a) { a.flags = 0, a.wordBits = 4; }),
     [](Samples& s) {
         s.word(0x1, 0, 1);
         s.word(0x0, 0, 3);
         s.word(0x1, 0, 1);
         const std::size_t found = s.word(0x0, 0, 4);
         const std::size_t t1 = s.word(0xA, 0x5, 4);
         return "\n" + timeText(found) + ",0,  ,Align Word Found" + pairLine(t1, 0xA, 0x5);
     }},
};

class SerialPatterns : public SerialLive, public ::testing::WithParamInterface<PatternCase> {};

TEST_P(SerialPatterns, DecodeToTheExpectedText) {
    Samples s;
    s.hold(8);
    const std::string text = GetParam().build(s);
    s.hold(8);
    EXPECT_EQ(run(GetParam().args, s), kHeader + text);
}

INSTANTIATE_TEST_SUITE_P(Cases, SerialPatterns, ::testing::ValuesIn(kPatterns),
                         [](const auto& p) { return std::string(p.param.name); });

// A word whose bits straddle the end of a block.
TEST_F(SerialLive, WordAcrossABlockBoundary) {
    for (std::size_t before : {kBlock - 60, kBlock - 1, kBlock - 7}) {
        SCOPED_TRACE(before);
        Samples s;
        s.hold(before - 4);
        const std::size_t rise = s.bytes.size();
        s.set(kSelect, true);
        const std::size_t last = s.word(0xCAFE, 0xBEEF, 16);
        s.hold(kBlock);
        ASSERT_GT(last, kBlock);
        Args a;
        a.wordBits = 16;
        drainRing();
        EXPECT_EQ(run(a, s), kHeader + selectLine(rise, true) + pairLine(last, 0xCAFE, 0xBEEF));
    }
}

// Seeded random frames of every word size class, bit order, clock edge and
// SELECT polarity, decoded with each SELECT level: exactly what was sent.
struct FrameCase {
    unsigned bits;
    bool msbFirst;
    bool risingEdge;
    bool selectActiveHigh;
    std::uint8_t selectLevel;
};

class SerialRandom : public SerialLive, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(SerialRandom, DecodesExactlyWhatWasSent) {
    const FrameCase c = GetParam();
    SyncSerialFormat f;
    f.bits = c.bits;
    f.msbFirst = c.msbFirst;
    f.risingEdge = c.risingEdge;
    f.selectActiveHigh = c.selectActiveHigh;
    std::mt19937 rng(c.bits * 16 + c.msbFirst * 8 + c.risingEdge * 4 + c.selectActiveHigh * 2 +
                     c.selectLevel);
    Waveform wave(24e6);
    SyncSerialBus bus(wave, 2e6, f);
    bus.idle(2e-6);
    while (wave.words().size() < 3 * kBlock) {
        bus.frame(veltra::sim::randomSyncSerialWords(rng, 1 + rng() % 8, c.bits));
        bus.idle(bus.period() * static_cast<double>(1 + rng() % 20));
    }
    Args a;
    a.msbFirst = c.msbFirst;
    a.clockEdge = c.risingEdge;
    a.selectLevel = c.selectLevel;
    a.wordBits = static_cast<std::uint8_t>(c.bits);
    const std::string text = run(a, wave.podBytes());
    EXPECT_EQ(text, expectedText(bus.events(), wave, c.selectActiveHigh, c.selectLevel));
    EXPECT_GT(text.size(), 1000u);
}

std::vector<FrameCase> frameCases() {
    std::vector<FrameCase> out;
    const unsigned sizes[] = {1, 5, 8, 13, 16, 24, 31, 32};
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        const bool high = i % 2 == 0;
        out.push_back(
            {sizes[i], i % 3 != 0, i % 4 < 2, high, static_cast<std::uint8_t>(high ? 1 : 0)});
    }
    out.push_back({8, true, true, true, 2});
    out.push_back({24, false, false, false, 2});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Formats, SerialRandom, ::testing::ValuesIn(frameCases()),
                         [](const auto& p) {
                             const FrameCase& c = p.param;
                             return std::to_string(c.bits) + "Bits" + (c.msbFirst ? "Msb" : "Lsb") +
                                    (c.risingEdge ? "Rising" : "Falling") +
                                    (c.selectActiveHigh ? "SelectHigh" : "SelectLow") + "Level" +
                                    std::to_string(c.selectLevel);
                         });

// The simulated pod's "serial" stimulus decodes right on the Serial tab's
// default options: LSB first, rising clock, "SELECT Signal" on a rising
// SELECT edge, 1 byte. The words are exactly those the stimulus drew.
TEST_F(SerialLive, TheDemoStimulusDecodesOnTheSerialTabsDefaults) {
    veltra::sim::StimulusParams params;
    params.sampleRateHz = 24e6;
    auto stimulus = veltra::sim::makeStimulus("serial", params);
    ASSERT_NE(stimulus, nullptr);
    std::vector<std::uint8_t> stream(3 * kBlock);
    stimulus->read(stream.data(), stream.size());

    // The same traffic again from the stimulus's seed, with its history.
    std::mt19937 rng(static_cast<std::mt19937::result_type>(params.seed));
    Waveform wave(24e6);
    SyncSerialBus bus(wave, 1e6, veltra::sim::kSyncSerialStimulusFormat);
    bus.idle(bus.period());
    while (wave.words().size() < stream.size() + kBlock) {
        bus.frame(veltra::sim::randomSyncSerialWords(rng, 1 + rng() % 16, 8));
        bus.idle(bus.period() * static_cast<double>(1 + rng() % 64));
    }
    Args a;
    a.msbFirst = 0;
    const std::string text = run(a, stream);
    const std::string expected = expectedText(bus.events(), wave, true, 1);
    EXPECT_GT(text.size(), 1000u);
    EXPECT_EQ(text, expected.substr(0, text.size()));
}

// "Value" mode: the clock runs without SELECT; the align word opens the
// stream, then every word pair follows.
TEST_F(SerialLive, RandomWordsAfterTheAlignWord) {
    for (unsigned bits : {7u, 16u, 32u}) {
        SCOPED_TRACE(bits);
        std::mt19937 rng(bits);
        SyncSerialFormat f;
        f.bits = bits;
        Waveform wave(24e6);
        SyncSerialBus bus(wave, 1e6, f);
        bus.idle(1e-6);
        const std::uint32_t align = 0xA5C3F00Fu & (bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1);
        bus.word(align, 0);
        const auto words = veltra::sim::randomSyncSerialWords(rng, 2000, bits);
        bus.words(words);
        bus.idle(1e-6);

        const auto events = bus.events();
        std::string expected = kHeader + "\n" + timeText(wave.sampleAt(events.at(0).time)) + "," +
                               hex(align) + ",  ,Align Word Found";
        for (std::size_t i = 1; i < events.size(); ++i)
            expected +=
                pairLine(wave.sampleAt(events[i].time), events[i].word.data1, events[i].word.data2);

        Args a;
        a.flags = 0;
        a.alignWord = align;
        a.wordBits = static_cast<std::uint8_t>(bits);
        EXPECT_EQ(run(a, wave.podBytes()), expected);
    }
}

}  // namespace
