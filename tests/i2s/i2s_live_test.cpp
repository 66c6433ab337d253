// The live I2S decoder on synthesised frames, block by block as the worker
// thread runs it: each frame is one line, the left word (the first channel)
// with the time of its last bit, then the right word; the file holds the
// same text with CR LF.
#include "i2s_live.h"

#include <gtest/gtest.h>

#include <random>

#include "../common/live_text.h"
#include "../common/rate_codes.h"
#include "VeltraI2S.h"
#include "sim/i2s.h"
#include "sim/stimuli.h"

namespace {

using veltra::sim::I2sBus;
using veltra::sim::I2sFormat;
using veltra::sim::I2sFrame;
using veltra::sim::Waveform;
using namespace veltra::test;

// StartExtraction's arguments for a format, the lines on the front end's
// wires (WS blue, BCLK red, DATA yellow).
void start(const I2sFormat& f, std::uint32_t rateCode = 247) {
    veltra::i2s::StoreSettings(rateCode, 0x40, 0x08, 0x10, static_cast<std::uint8_t>(f.bits / 8),
                               f.leftJustified ? 0 : 1, f.msbFirst ? 1 : 0);
    veltra::i2s::BeginRun();
}

void decode(const std::vector<std::uint8_t>& samples) {
    veltra::test::feedBlocks(samples, veltra::i2s::StreamBlock(),
                             [] { veltra::i2s::I2SDecodeLive(); });
}

// The text of the words that went out whole within `samples` samples.
std::string expectedText(const std::vector<I2sFrame>& frames, const Waveform& wave,
                         std::size_t samples, double rate = 24e6) {
    auto within = [&](double t) { return t >= 0 && wave.sampleAt(t) < samples; };
    std::string out;
    for (const I2sFrame& f : frames) {
        if (!within(f.leftTime)) break;
        out += "\n" + timeText(wave.sampleAt(f.leftTime), rate) + "," + hexText(f.left) + ",";
        if (!within(f.rightTime)) break;
        out += hexText(f.right);
    }
    return out;
}

class I2SLive : public veltra::test::LiveFileTest {
  protected:
    // Sends the frames (after `lead` seconds of a stopped clock), decodes
    // the samples and returns the text together with what it must be.
    std::pair<std::string, std::string> run(const I2sFormat& f, const std::vector<I2sFrame>& frames,
                                            double lead = 1e-6, double bclkHz = 3.072e6,
                                            std::uint32_t rateCode = 247) {
        const double rate = veltra::test::samplingHz(rateCode);
        Waveform wave(rate);
        I2sBus bus(wave, bclkHz, f);
        bus.idle(lead);
        for (const I2sFrame& fr : frames) bus.frame(fr.left, fr.right);
        bus.finish();
        bus.idle(4 * bus.period());
        const auto samples = wave.podBytes();
        start(f, rateCode);
        decode(samples);
        return {drainRing(), expectedText(bus.frames(), wave, samples.size(), rate)};
    }
};

// The front end's default tab: 16-bit words, I2S, MSB first, in 32-bit
// slots. Each frame gives a line with the WS-low (left) word first; the file
// holds the same text.
TEST_F(I2SLive, FramesOfTheFrontEndsDefaultFormat) {
    const auto [text, expected] =
        run(I2sFormat{}, {{0x1234, 0xABCD}, {0x8001, 0x7FFE}, {0, 0xFFFF}});
    EXPECT_EQ(text, expected);
    EXPECT_NE(text.find(",1234,ABCD\n"), std::string::npos);
    EXPECT_NE(text.find(",8001,7FFE\n"), std::string::npos);
    EXPECT_NE(text.find(",0,FFFF"), std::string::npos);
    CloseVeltraFile();
    EXPECT_EQ(readFile(path_), crlf(text));
}

// The formats of the tab's options and the slot widths of real links, with
// words chosen to show where the first bit goes, then seeded random words
// over several blocks (words across the block boundaries among them).
struct FormatCase {
    const char* name;
    I2sFormat format;
    double bclkHz;
};

const FormatCase kFormats[] = {
    {"I2s16In32Msb", {false, 16, 32, true}, 3.072e6},
    {"LeftJustified16In32Msb", {true, 16, 32, true}, 3.072e6},
    {"I2s16In32Lsb", {false, 16, 32, false}, 3.072e6},
    {"LeftJustified16In32Lsb", {true, 16, 32, false}, 3.072e6},
    {"I2s24In32Msb", {false, 24, 32, true}, 3.072e6},
    {"LeftJustified24In32Lsb", {true, 24, 32, false}, 3.072e6},
    {"I2s8In16Msb", {false, 8, 16, true}, 1.536e6},
    {"I2s8In8Lsb", {false, 8, 8, false}, 1e6},
    // Words that fill their slot: in I2S timing the last bit comes after WS
    // has changed, yet each word stays in its own channel and frame.
    {"I2s16In16Msb", {false, 16, 16, true}, 1.536e6},
    {"I2s32In32Msb", {false, 32, 32, true}, 3.072e6},
    {"I2s32In32Lsb", {false, 32, 32, false}, 3.072e6},
    {"I2s24In24Msb", {false, 24, 24, true}, 2.304e6},
    {"LeftJustified32In32Msb", {true, 32, 32, true}, 3.072e6},
    {"LeftJustified8In8Msb", {true, 8, 8, true}, 1e6},
};

class I2SFormats : public I2SLive, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(I2SFormats, FirstBitPlacement) {
    const I2sFormat f = GetParam().format;
    const std::uint32_t top = 1u << (f.bits - 1);
    // MSB first, the first bit sent is the top bit; LSB first, bit 0.
    const std::vector<I2sFrame> frames = {{top, 1}, {1, top}, {top | 1, 0}, {0, top | 1}};
    const auto [text, expected] = run(f, frames, 1e-6, GetParam().bclkHz);
    EXPECT_EQ(text, expected);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
    EXPECT_NE(text.find("," + hexText(top) + ",1\n"), std::string::npos);
}

TEST_P(I2SFormats, SeededRandomWordsDecodeToWhatWasSent) {
    const I2sFormat f = GetParam().format;
    std::mt19937 rng(f.bits * 100 + f.slotBits + f.leftJustified * 7 + f.msbFirst * 3);
    // Enough frames for three blocks and more.
    const double frameSamples = 24e6 / GetParam().bclkHz * 2 * f.slotBits;
    const auto count = static_cast<std::size_t>(3.5 * kLiveBlock / frameSamples);
    const auto [text, expected] =
        run(f, veltra::sim::randomI2sFrames(rng, count, f.bits), 3e-6, GetParam().bclkHz);
    EXPECT_GT(veltra::i2s::SampleCounter(), 3 * kLiveBlock);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(count));
    EXPECT_EQ(text, expected);
}

INSTANTIATE_TEST_SUITE_P(Formats, I2SFormats, ::testing::ValuesIn(kFormats),
                         [](const auto& p) { return std::string(p.param.name); });

// A 32-bit word sent MSB first, whose first bit sets bit 31, crossing the end
// of a block at every offset near it: the state runs on, and the line carries
// the time counted across the blocks.
TEST_F(I2SLive, WordAcrossTheBlockBoundary) {
    const I2sFormat f{false, 32, 32, true};
    for (double lead : {2710e-6, 2713e-6, 2716e-6, 2719e-6}) {
        SCOPED_TRACE(lead);
        drainRing();
        const auto [text, expected] =
            run(f, {{0x80000001, 0x7FFFFFFE}, {0xC0FFEE00, 0x00BEEF03}}, lead);
        EXPECT_EQ(text, expected);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    }
}

// The time stamps count the stream's rate, for every code of the table (a
// bit clock slow enough for the 1 MHz stream), and 24 MHz, the rate the pod
// samples at, for a code outside it.
TEST_F(I2SLive, TimeStampsFollowTheRateCode) {
    const auto timed = [&](std::uint32_t code) {
        SCOPED_TRACE(code);
        const auto [text, expected] =
            run(I2sFormat{}, {{0x5555, 0xAAAA}, {0x0F0F, 0xF0F0}}, 25e-6, 96e3, code);
        EXPECT_EQ(text, expected);
        ASSERT_FALSE(text.empty());
    };
    for (const veltra::test::PinnedRate& r : veltra::test::kPinnedRates) timed(r.code);
    for (std::uint32_t code : veltra::test::kNoRateCodes) timed(code);
}

// Samples patterns of their own: the edge count after a WS change, clock
// edges without WS changes, and words before the first line.
struct Pattern {
    std::vector<std::uint8_t> bytes;
    std::uint8_t level = 0;
    static constexpr std::uint8_t kWs = 0x40, kClock = 0x08, kData = 0x10;
    Pattern& hold(std::size_t n) {
        bytes.insert(bytes.end(), n, level);
        return *this;
    }
    Pattern& set(std::uint8_t mask, bool high, std::size_t n = 2) {
        level = high ? (level | mask) : (level & ~mask);
        return hold(n);
    }
    // One bit period: clock low with the data bit, then clock high; returns
    // the sample of the rising edge.
    std::size_t bit(bool d) {
        set(kClock, false, 0).set(kData, d, 3);
        const std::size_t rising = bytes.size();
        set(kClock, true, 3);
        return rising;
    }
    std::size_t bits(std::uint32_t value, unsigned n) {
        std::size_t last = 0;
        for (unsigned i = 0; i < n; ++i) last = bit(((value >> (n - 1 - i)) & 1) != 0);
        return last;
    }
};

TEST_F(I2SLive, RightWordBeforeTheFirstLineIsNotWritten) {
    // The capture starts in a right slot (WS high): its word completes
    // before any line is open.
    Pattern p;
    p.set(Pattern::kWs, true, 4).set(Pattern::kClock, true, 4);
    p.set(Pattern::kWs, true, 0);
    p.bits(0, 1);
    p.bits(0xBEEF, 8);
    // Left slot: WS low, a delay bit, then 8 bits; right slot likewise.
    p.set(Pattern::kWs, false, 0);
    p.bits(0, 1);
    const std::size_t t = p.bits(0xA5, 8);
    p.bits(0, 3);
    p.set(Pattern::kWs, true, 0);
    p.bits(0, 1);
    p.bits(0x3C, 8);
    p.bits(0, 3);
    p.set(Pattern::kWs, false, 0);
    p.bits(0, 1);
    p.hold(8);
    veltra::i2s::StoreSettings(247, 0x40, 0x08, 0x10, 1, 1, 1);
    veltra::i2s::BeginRun();
    decode(p.bytes);
    EXPECT_EQ(drainRing(), "\n" + timeText(t, 24e6) + ",A5,3C");
}

// The mode is the number of rising edges after a WS change before a word's
// first bit: mode 2 skips two.
TEST_F(I2SLive, ModeCountsTheEdgesBeforeTheFirstBit) {
    Pattern p;
    p.set(Pattern::kWs, true, 4).set(Pattern::kClock, true, 4);
    p.set(Pattern::kWs, false, 0);
    p.bits(0b11, 2);
    const std::size_t t = p.bits(0x81, 8);
    p.set(Pattern::kWs, true, 0);
    p.bits(0b00, 2);
    p.bits(0x7E, 8);
    p.set(Pattern::kWs, false, 0);
    p.bits(0, 2);
    veltra::i2s::StoreSettings(247, 0x40, 0x08, 0x10, 1, 2, 1);
    veltra::i2s::BeginRun();
    decode(p.bytes);
    EXPECT_EQ(drainRing(), "\n" + timeText(t, 24e6) + ",81,7E");
}

// Before the first WS change, and with more than 32 edges in a slot, the bit
// index wraps and the bits go on forming words: each word holds only its own
// bits, never those of the word before.
TEST_F(I2SLive, WrappedWordsHoldOnlyTheirOwnBits) {
    Pattern p;
    p.set(Pattern::kWs, false, 4).set(Pattern::kClock, true, 4);
    // Left justified, 8-bit words, WS high opens a line: a long left slot.
    p.set(Pattern::kWs, true, 0);
    const std::size_t t1 = p.bits(0x5A, 8);
    p.bits(0xFFFFFF, 24);                    // indexes 8 to 31: all ones
    const std::size_t t2 = p.bits(0x01, 8);  // indexes 0 to 7 again
    p.set(Pattern::kWs, false, 0);
    p.bits(0x99, 8);
    p.set(Pattern::kWs, true, 0);
    p.hold(4);
    veltra::i2s::StoreSettings(247, 0x40, 0x08, 0x10, 1, 0, 1);
    veltra::i2s::BeginRun();
    decode(p.bytes);
    EXPECT_EQ(drainRing(), "\n" + timeText(t1, 24e6) + ",5A,\n" + timeText(t2, 24e6) + ",1,99");
}

// The simulated pod's stimulus decodes, with the front end's default
// options, to exactly the frames of its seed.
TEST_F(I2SLive, StimulusDecodesToTheFramesOfItsSeed) {
    veltra::sim::StimulusParams params;
    params.seed = 7;
    auto stimulus = veltra::sim::makeStimulus("i2s", params);
    ASSERT_NE(stimulus, nullptr);
    const std::vector<std::uint8_t> samples =
        veltra::test::readInOddPieces(*stimulus, 5 * kLiveBlock);
    std::mt19937 rng(7);
    Waveform wave(24e6);
    I2sBus bus(wave, 3.072e6, veltra::sim::kI2sStimulusFormat);
    bus.idle(4 * bus.period());
    while (wave.words().size() < samples.size())
        for (const I2sFrame& f :
             veltra::sim::randomI2sFrames(rng, 16, veltra::sim::kI2sStimulusFormat.bits))
            bus.frame(f.left, f.right);
    start(veltra::sim::kI2sStimulusFormat);
    decode(samples);
    const std::string text = drainRing();
    const std::string expected = expectedText(bus.frames(), wave, samples.size());
    ASSERT_GT(expected.size(), 10'000u);
    EXPECT_EQ(text, expected);
}

}  // namespace
