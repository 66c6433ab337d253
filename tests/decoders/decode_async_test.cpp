// DecodeASYNC on synthesised traffic: exact text for each character format
// and line length, starts on several channels at one sample, each parity
// mode on low and high channels, breaks, 7 and more data bits, refused
// data-bit counts, characters at the end of the buffer, presenter entries and
// seeded random traffic on several channels decoded to exactly what was sent
// (also as sigrok's UART decoder reads it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../common/sigrok.h"
#include "decoder_fixture.h"
#include "sim/uart.h"
#include "veltra.h"

namespace {

using namespace veltra;
using namespace veltra::test;
using veltra::sim::UartBus;
using veltra::sim::UartChar;
using veltra::sim::UartFormat;
using veltra::sim::UartParity;
using veltra::sim::UartStop;

// 1 MHz (RateCode 17) and 100,000 baud: ten samples a bit, bit centres at
// 5, 15, 25, ... samples from the start edge. 8N1 characters take 100
// samples; the first starts after 100 samples of idle line.
constexpr std::int32_t kRate = 17;
constexpr double kHz = 1e6;
constexpr std::uint32_t kBaud = 100'000;

struct Format {
    std::uint32_t parity = 0, dataBits = 8, separator = 1, hex = 1, text = 0;
    std::int32_t perLine = 16;
};

struct Line {
    veltra::sim::Waveform wave{kHz, 0};
    UartBus bus;
    Line(std::initializer_list<unsigned> channels, UartFormat f = {})
        : bus(wave, withBaud(f), UartBus::channels(channels)) {
        bus.runUntil(100 / kHz);
    }
    static UartFormat withBaud(UartFormat f) {
        f.baud = kBaud;
        return f;
    }
    std::vector<std::uint32_t> words(double idleBits = 20) {
        bus.finish();
        bus.runUntil(bus.allFree() + idleBits * bus.bitTime());
        return wave.words();
    }
};

class Async : public DecoderTest {
  protected:
    void SetUp() override {
        DecoderTest::SetUp();
        DecodeSetName("ASY");
    }
    std::int32_t decode(std::vector<std::uint32_t>& words, std::uint32_t mask, Format f = {},
                        const char* protocol = nullptr, std::int32_t first = 0,
                        std::int32_t end = -1, std::uint32_t baud = kBaud) {
        useBuffer(words);
        if (end < 0) end = static_cast<std::int32_t>(words.size());
        return DecodeASYNC(words.data(), out.c_str(), first, end, kRate, mask, baud, f.parity,
                           f.dataBits, f.separator, f.hex, f.text, f.perLine, protocol,
                           packets.c_str(), error);
    }
    std::string proto() { return writeTemp("async.pro", kPlainProtocol); }
};

// ---- Character formats and lines -------------------------------------------

struct TextCase {
    const char* name;
    Format format;
    const char* text;
};

class AsyncText : public Async, public ::testing::WithParamInterface<TextCase> {};

TEST_P(AsyncText, ExactText) {
    // "AB" then 'C' after a gap, on channel 3.
    Line line({3});
    line.bus.send(0, 'A');
    line.bus.send(0, 'B');
    line.bus.send(0, 'C', 500 / kHz);
    auto words = line.words();
    ASSERT_EQ(decode(words, 1u << 3, GetParam().format), 1) << error;
    EXPECT_EQ(output(), GetParam().text);
    EXPECT_EQ(DecodeTextOffset, rawOutput().size());
}

INSTANTIATE_TEST_SUITE_P(
    Formats, AsyncText,
    ::testing::Values(
        TextCase{"HexCommas", {}, "\n100.0us, ASY, CH3,41,42,43,"},
        TextCase{"HexBlanks", {0, 8, 2, 1, 0, 16}, "\n100.0us, ASY, CH3 41 42 43 "},
        TextCase{"HexNoSeparator", {0, 8, 0, 1, 0, 16}, "\n100.0us, ASY, CH3 414243"},
        TextCase{"DecimalCommas", {0, 8, 1, 0, 0, 16}, "\n100.0us, ASY, CH3, 65, 66, 67,"},
        TextCase{"DecimalBlanks", {0, 8, 2, 0, 0, 16}, "\n100.0us, ASY, CH3  65  66  67 "},
        TextCase{"Text", {0, 8, 0, 0, 1, 16}, "\n100.0us, ASY, CH3 ABC"},
        // Text wins over hexadecimal, and its head ends in a blank even
        // with commas after the characters.
        TextCase{"TextBeforeHexWithCommas", {0, 8, 1, 1, 1, 16}, "\n100.0us, ASY, CH3 A,B,C,"},
        // Any other separator prints no characters, only the line heads.
        TextCase{"OtherSeparatorPrintsHeadsOnly",
                 {0, 8, 3, 1, 0, 2},
                 "\n100.0us, ASY, CH3 \n500.0us, ASY, CH3 "},
        TextCase{
            "TwoPerLine", {0, 8, 1, 1, 0, 2}, "\n100.0us, ASY, CH3,41,42,\n500.0us, ASY, CH3,43,"},
        TextCase{"OnePerLine",
                 {0, 8, 1, 1, 0, 1},
                 "\n100.0us, ASY, CH3,41,\n200.0us, ASY, CH3,42,\n500.0us, ASY, CH3,43,"},
        TextCase{"ZeroPerLineIsOnePerLine",
                 {0, 8, 2, 1, 0, 0},
                 "\n100.0us, ASY, CH3 41 \n200.0us, ASY, CH3 42 \n500.0us, ASY, CH3 43 "},
        TextCase{"NegativePerLineIsOnePerLine",
                 {0, 8, 2, 1, 0, -5},
                 "\n100.0us, ASY, CH3 41 \n200.0us, ASY, CH3 42 \n500.0us, ASY, CH3 43 "}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Async, StartsOnOneSampleLowerChannelFirstEachOnItsLine) {
    // Channels 2 and 9 start at the same moment; channel 2 again, then 9.
    Line line({2, 9});
    line.bus.send(0, 'a', 100 / kHz);
    line.bus.send(1, 'Z', 100 / kHz);
    line.bus.send(0, 'b', 300 / kHz);
    line.bus.send(1, 'Y', 400 / kHz);
    auto words = line.words();
    const std::string p = proto();
    ASSERT_EQ(decode(words, (1u << 2) | (1u << 9), {}, p.c_str()), 1) << error;
    EXPECT_EQ(output(),
              "\n100.0us, ASY, CH2,61,\n100.0us, ASY, CH9,5A,\n300.0us, ASY, CH2,62,\n400.0us, "
              "ASY, CH9,59,");
    // Each character goes out before its text: a line is 23 bytes with
    // its CR.
    const auto end = static_cast<std::uint32_t>(words.size()) - 2;
    EXPECT_EQ(entries(), (std::vector<Entry>{dat(100, 'a', 8, 0, 1), dat(100, 'Z', 8, 23, 2),
                                             dat(300, 'b', 8, 46, 1), dat(400, 'Y', 8, 69, 2),
                                             ev(end, 127, 92, 2)}));
}

TEST_F(Async, ThirdChannelKeepsThePresenterChannelUsedLast) {
    Line line({0, 1, 2});
    line.bus.send(1, 0x11, 100 / kHz);
    line.bus.send(2, 0x22, 300 / kHz);
    line.bus.send(0, 0x33, 500 / kHz);
    line.bus.send(2, 0x44, 700 / kHz);
    auto words = line.words();
    const std::string p = proto();
    ASSERT_EQ(decode(words, 7, {}, p.c_str()), 1) << error;
    std::vector<std::uint8_t> channels;
    for (const auto& e : entries())
        if (!e.isEvent) channels.push_back(e.channel);
    EXPECT_EQ(channels, (std::vector<std::uint8_t>{2, 2, 1, 1}));
}

TEST_F(Async, OnlyTheLow16BitsOfTheMaskCount) {
    Line line({0});
    line.bus.send(0, 0x5A);
    auto words = line.words();
    // Bits 16 up are analog codes, here falling on every other sample.
    for (std::size_t k = 0; k < words.size(); ++k) words[k] |= k % 2 ? 0u : 0xFF0000u;
    ASSERT_EQ(decode(words, 0xFFFF0001u), 1) << error;
    EXPECT_EQ(output(), "\n100.0us, ASY, CH0,5A,");
}

TEST_F(Async, LineLowAtTheFirstSampleWaitsForHighAndAFall) {
    Line line({6});
    line.bus.send(0, 0x00, 100 / kHz);
    line.bus.send(0, 0x7E);
    auto words = line.words();
    // From inside the first character's low data bits: the line was never
    // seen high there, so only the second character is found.
    ASSERT_EQ(decode(words, 1u << 6, {}, nullptr, 140), 1) << error;
    EXPECT_EQ(output(), "\n200.0us, ASY, CH6,7E,");
}

// ---- Parity ------------------------------------------------------------------

struct ParityCase {
    const char* name;
    std::uint32_t code;  // the decoder's argument
    UartParity sent;     // what the line carries
};

class AsyncParity : public Async, public ::testing::WithParamInterface<ParityCase> {};

TEST_P(AsyncParity, ErrorsBecomeStartEventsOnLowAndHighChannels) {
    const ParityCase& c = GetParam();
    UartFormat f;
    f.parity = c.sent;
    for (unsigned channel : {1u, 12u}) {
        SCOPED_TRACE(channel);
        Line line({channel}, f);
        // Values with an odd and an even count of ones, each sent right and
        // wrong, back to back.
        for (std::uint32_t v : {0x01u, 0x03u, 0x00u, 0xFFu, 0x80u, 0x7Fu}) {
            line.bus.send(0, v);
            line.bus.send(0, v, 0, true);
        }
        auto words = line.words();
        Log() = PresenterLog{};
        const std::string p = proto();
        ASSERT_EQ(decode(words, 1u << channel, {c.code, 8, 1, 1, 0, 100}, p.c_str()), 1) << error;
        std::vector<Entry> want;
        std::string text;
        // The line head "\n100.0us, ASY, CHn," is 20 bytes with its CR (21
        // for two digits); each character 3 more.
        const std::uint32_t head = channel < 10 ? 20 : 21;
        std::uint32_t offset = 0;
        std::uint32_t count = 0;
        for (const UartChar& ch : line.bus.sent()) {
            const auto at = static_cast<std::uint32_t>(ch.startSample);
            offset = count == 0 ? 0 : head + 3 * count;
            if (ch.parityError && c.code != 0 && c.code <= 4) want.push_back(ev(at, 1, offset));
            want.push_back(dat(at, static_cast<std::uint8_t>(ch.value), 8, offset));
            char hex[8];
            std::snprintf(hex, sizeof hex, "%02X,", ch.value);
            text += hex;
            ++count;
        }
        offset = head + 3 * count;
        want.push_back(ev(static_cast<std::uint32_t>(words.size()) - 2, 127, offset));
        EXPECT_EQ(entries(), want);
        EXPECT_EQ(output(), "\n100.0us, ASY, CH" + std::to_string(channel) + "," + text);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, AsyncParity,
    ::testing::Values(ParityCase{"Mark", 1, UartParity::Mark},
                      ParityCase{"Space", 2, UartParity::Space},
                      ParityCase{"Even", 3, UartParity::Even},
                      ParityCase{"Odd", 4, UartParity::Odd},
                      // A parity bit sent but not checked: its position is skipped.
                      ParityCase{"OtherCodeSkipsTheBit", 9, UartParity::Even}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Async, WithoutParityTheStopFollowsTheData) {
    // 8N1 back to back: the next start edge is one bit after the last data
    // bit's centre, and a parity position would hide it.
    Line line({5});
    for (std::uint32_t v : {0x7Fu, 0x00u, 0xFEu}) line.bus.send(0, v);
    auto words = line.words();
    ASSERT_EQ(decode(words, 1u << 5), 1) << error;
    EXPECT_EQ(output(), "\n100.0us, ASY, CH5,7F,00,FE,");
}

// ---- Breaks and character widths --------------------------------------------

TEST_F(Async, BreakIsOneZeroCharacterUntilTheLineRises) {
    UartFormat f;
    f.parity = UartParity::Odd;
    Line line({4}, f);
    line.bus.send(0, 'A');
    line.bus.sendBreak(0, 40);
    line.bus.send(0, 'B');
    auto words = line.words();
    const std::string p = proto();
    ASSERT_EQ(decode(words, 1u << 4, {4, 8, 1, 1, 0, 16}, p.c_str()), 1) << error;
    EXPECT_EQ(output(), "\n100.0us, ASY, CH4,41,00,42,");
    // The break reads as 0 with a parity bit of 0: an odd-parity error.
    const auto& sent = line.bus.sent();
    ASSERT_EQ(sent.size(), 3u);
    const auto at = [&](int k) { return static_cast<std::uint32_t>(sent[k].startSample); };
    EXPECT_EQ(entries(),
              (std::vector<Entry>{dat(at(0), 'A', 8, 0), ev(at(1), 1, 23), dat(at(1), 0, 8, 23),
                                  dat(at(2), 'B', 8, 26),
                                  ev(static_cast<std::uint32_t>(words.size()) - 2, 127, 29)}));
}

struct WidthCase {
    const char* name;
    unsigned bits;
    UartParity parity;
    std::uint32_t code;
    std::vector<std::uint32_t> values;
    const char* text;
    std::vector<Entry> data;  // the data entries of the first character, text offset 0
};

class AsyncWidth : public Async, public ::testing::WithParamInterface<WidthCase> {};

TEST_P(AsyncWidth, Characters) {
    const WidthCase& c = GetParam();
    UartFormat f;
    f.dataBits = c.bits;
    f.parity = c.parity;
    Line line({7}, f);
    for (auto v : c.values) line.bus.send(0, v);
    auto words = line.words();
    const std::string p = proto();
    ASSERT_EQ(decode(words, 1u << 7, {c.code, c.bits, 1, 1, 0, 100}, p.c_str()), 1) << error;
    EXPECT_EQ(output(), c.text);
    ASSERT_GE(entries().size(), c.data.size());
    EXPECT_EQ(
        std::vector<Entry>(entries().begin(), entries().begin() + static_cast<long>(c.data.size())),
        c.data);
}

INSTANTIATE_TEST_SUITE_P(Bits, AsyncWidth,
                         ::testing::Values(
                             // Seven bits go to the presenter as 8, bit 7 clear.
                             WidthCase{"Seven",
                                       7,
                                       UartParity::Even,
                                       3,
                                       {0x7F, 0x41},
                                       "\n100.0us, ASY, CH7,7F,41,",
                                       {dat(100, 0x7F, 8, 0)}},
                             WidthCase{"Five",
                                       5,
                                       UartParity::None,
                                       0,
                                       {0x1F, 0x15},
                                       "\n100.0us, ASY, CH7,1F,15,",
                                       {dat(100, 0x1F, 8, 0)}},
                             // Wider characters keep all their bits: two entries for nine.
                             WidthCase{"Nine",
                                       9,
                                       UartParity::None,
                                       0,
                                       {0x1A5, 0x0FF},
                                       "\n100.0us, ASY, CH7,1A5,FF,",
                                       {dat(100, 0x01, 1, 0), dat(100, 0xA5, 8, 0)}},
                             // The widest that the offset table holds with parity and stop.
                             WidthCase{"Seventeen",
                                       17,
                                       UartParity::Odd,
                                       4,
                                       {0x1FFFF, 0x12345},
                                       "\n100.0us, ASY, CH7,1FFFF,12345,",
                                       {dat(100, 0x01, 1, 0), dat(100, 0xFF, 8, 0),
                                        dat(100, 0xFF, 8, 0)}}),
                         [](const auto& p) { return std::string(p.param.name); });

struct RefusedCase {
    std::uint32_t dataBits;
    bool refused;
};

class AsyncDataBits : public Async, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(AsyncDataBits, CountsThatDoNotFitTheOffsetTableAreRefused) {
    Line line({0});
    line.bus.send(0, 0x55);
    auto words = line.words();
    std::remove(out.c_str());
    const std::int32_t result = decode(words, 1, {0, GetParam().dataBits, 1, 1, 0, 16});
    if (GetParam().refused) {
        EXPECT_EQ(result, 0);
        EXPECT_NE(std::string(error).find("Data bits"), std::string::npos) << error;
        EXPECT_FALSE(std::ifstream(out).good()) << "no output file";
    } else {
        EXPECT_EQ(result, 1) << error;
        EXPECT_EQ(output(), "\n100.0us, ASY, CH0,55,");
    }
}

// Only the low byte counts: 0x108 is 8 bits, 0x100 is none.
INSTANTIATE_TEST_SUITE_P(Counts, AsyncDataBits,
                         ::testing::Values(RefusedCase{0, true}, RefusedCase{18, true},
                                           RefusedCase{255, true}, RefusedCase{0x100, true},
                                           RefusedCase{0x108, false}),
                         [](const auto& p) { return "Bits" + std::to_string(p.param.dataBits); });

// ---- The end of the buffer ----------------------------------------------------

struct EndCase {
    const char* name;
    UartParity parity;
    std::uint32_t code;
    std::uint32_t cut;  // buffer length from the last character's start edge
    bool decoded;
};

class AsyncEnd : public Async, public ::testing::WithParamInterface<EndCase> {};

TEST_P(AsyncEnd, LastCharacterOnlyWhenItsBitsAreInTheBuffer) {
    const EndCase& c = GetParam();
    UartFormat f;
    f.parity = c.parity;
    Line line({0, 15}, f);
    line.bus.send(0, 0x0F, 100 / kHz);
    line.bus.send(0, 0x80, 300 / kHz);
    line.bus.send(1, 0x80, 300 / kHz);
    const auto all = line.words();
    // A buffer of exactly this length, so that a read past it is caught.
    std::vector<std::uint32_t> words(all.begin(), all.begin() + 300 + c.cut);
    // The end argument lies beyond the buffer: the range ends at its
    // length - 2, and the bits of the last character lie past that.
    ASSERT_EQ(decode(words, 1u | (1u << 15), {c.code, 8, 1, 1, 0, 16}, nullptr, 0, 1 << 30), 1)
        << error;
    EXPECT_EQ(output(), c.decoded ? "\n100.0us, ASY, CH0,0F,80,\n300.0us, ASY, CH15,80,"
                                  : "\n100.0us, ASY, CH0,0F,");
}

// The last bit read is the last data bit (centre at 85 samples) or the
// parity bit (95).
INSTANTIATE_TEST_SUITE_P(
    Cuts, AsyncEnd,
    ::testing::Values(EndCase{"LastDataBitOutside", UartParity::None, 0, 85, false},
                      EndCase{"LastDataBitInside", UartParity::None, 0, 86, true},
                      EndCase{"ParityOutside", UartParity::Even, 3, 95, false},
                      EndCase{"ParityInside", UartParity::Even, 3, 96, true},
                      EndCase{"UncheckedParityIsNotRead", UartParity::Even, 7, 86, true},
                      EndCase{"StartEdgeAtTheRangeEnd", UartParity::None, 0, 2, false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Async, EndArgumentCutsCharactersWhoseStartIsPastIt) {
    Line line({0});
    line.bus.send(0, 0x31);
    line.bus.send(0, 0x32);
    auto words = line.words();
    // The second character's start edge (200) is outside [0, 200); its
    // first character's bits inside the buffer are read past the end.
    ASSERT_EQ(decode(words, 1, {}, nullptr, 0, 200), 1) << error;
    EXPECT_EQ(output(), "\n100.0us, ASY, CH0,31,");
    ASSERT_EQ(decode(words, 1, {}, nullptr, 0, 101), 1) << error;
    EXPECT_EQ(output(), "\n100.0us, ASY, CH0,31,");
}

TEST_F(Async, BaudRateZeroDecodesZerosAtFallingEdges) {
    // No bit time: every bit is read at the start edge itself.
    Line line({0});
    line.bus.send(0, 0xFF);
    line.bus.send(0, 0xFF);
    auto words = line.words();
    ASSERT_EQ(decode(words, 1, {}, nullptr, 0, -1, 0), 1) << error;
    EXPECT_EQ(output(), "\n100.0us, ASY, CH0,00,00,");
}

// ---- Seeded random traffic ------------------------------------------------------

struct RandomCase {
    unsigned seed;
    std::uint32_t rateCode;
    double rate;
    double baud;
    unsigned bits;
    UartParity parity;
    UartStop stop;
};

// Characters on channels 0, 5, 8 and 15 in time order, lower channels first
// on one sample, one line each: the exact text and presenter entries.
struct Expected {
    std::string text;
    std::vector<std::string> fed;  // "sample:channel:value" and "sample:E" for parity errors
};

class AsyncRandom : public Async, public ::testing::WithParamInterface<RandomCase> {};

TEST_P(AsyncRandom, DecodesExactlyWhatWasSent) {
    const RandomCase& c = GetParam();
    const unsigned channels[] = {0, 5, 8, 15};
    UartFormat f;
    f.baud = c.baud;
    f.dataBits = c.bits;
    f.parity = c.parity;
    f.stop = c.stop;
    veltra::sim::Waveform wave(c.rate, 0);
    UartBus bus(wave, f, UartBus::channels({0, 5, 8, 15}));
    bus.runUntil(20 * bus.bitTime());
    std::mt19937 rng(c.seed);
    for (int chunk = 0; chunk < 6; ++chunk) {
        randomUartTraffic(bus, rng, bus.allFree() + 40 * f.bitsPerChar() * bus.bitTime(), 0.1);
        bus.sendBreak(rng() % 4, 12 + rng() % 20);
    }
    bus.finish();
    bus.runUntil(bus.allFree() + 20 * bus.bitTime());
    auto words = wave.words();
    const std::uint32_t mask = (1u << 0) | (1u << 5) | (1u << 8) | (1u << 15);
    const std::uint32_t code = static_cast<std::uint32_t>(c.parity);
    const std::string p = proto();
    useBuffer(words);
    ASSERT_EQ(
        DecodeASYNC(words.data(), out.c_str(), 0, static_cast<std::int32_t>(words.size()),
                    static_cast<std::int32_t>(c.rateCode), mask, static_cast<std::uint32_t>(c.baud),
                    code, c.bits, 1, 1, 0, 1, p.c_str(), packets.c_str(), error),
        1)
        << error;

    std::vector<UartChar> sent = bus.sent();
    std::stable_sort(sent.begin(), sent.end(), [](const UartChar& a, const UartChar& b) {
        return a.startSample != b.startSample ? a.startSample < b.startSample : a.line < b.line;
    });
    Expected want;
    int parityErrors = 0;
    std::uint8_t presenterChannel = 1;
    for (const UartChar& ch : sent) {
        const unsigned number = channels[ch.line];
        const auto at = static_cast<std::uint32_t>(ch.startSample);
        if (ch.line < 2) presenterChannel = static_cast<std::uint8_t>(ch.line + 1);
        // A break reads as 0 with a parity bit of 0.
        const bool error =
            ch.isBreak ? c.parity != UartParity::None && f.parityBit(0) : ch.parityError;
        if (error) {
            want.fed.push_back(std::to_string(at) + ":E" + std::to_string(presenterChannel));
            ++parityErrors;
        }
        want.fed.push_back(std::to_string(at) + ":" + std::to_string(presenterChannel) + ":" +
                           std::to_string(ch.value));
        char line[64];
        std::snprintf(line, sizeof line, " ASY, CH%u,%02X,", number, ch.value);
        want.text += std::string("\n") +
                     decode::FormatDecodeTime(at, static_cast<std::int32_t>(c.rate)) + line;
    }
    std::vector<std::string> fed;
    for (const auto& e : entries()) {
        if (e.isEvent && e.data == 127) continue;
        fed.push_back(std::to_string(e.sample) +
                      (e.isEvent ? ":E" + std::to_string(e.channel)
                                 : ":" + std::to_string(e.channel) + ":" + std::to_string(e.data)));
    }
    ASSERT_GT(sent.size(), 200u);
    if (c.parity != UartParity::None) {
        EXPECT_GT(parityErrors, 5);
    }
    EXPECT_EQ(output(), want.text);
    EXPECT_EQ(fed, want.fed);
    EXPECT_EQ(DecodeTextOffset, rawOutput().size());
}

INSTANTIATE_TEST_SUITE_P(
    Seeds, AsyncRandom,
    ::testing::Values(RandomCase{1, 167, 16e6, 115'200, 8, UartParity::None, UartStop::One},
                      RandomCase{2, 247, 24e6, 1'000'000, 8, UartParity::Even, UartStop::One},
                      RandomCase{3, 17, 1e6, 9'600, 7, UartParity::Odd, UartStop::Two},
                      RandomCase{4, 87, 8e6, 57'600, 5, UartParity::Mark, UartStop::OneAndHalf},
                      RandomCase{5, 37, 3e6, 19'200, 6, UartParity::Space, UartStop::One}),
    [](const auto& p) { return "Seed" + std::to_string(p.param.seed); });

// ---- sigrok --------------------------------------------------------------------

TEST_F(Async, SigrokReadsTheSameCharactersOnLowAndHighChannels) {
    if (!haveSigrok()) GTEST_SKIP() << "sigrok-cli is not installed";
    UartFormat f;
    f.baud = 115'200;
    f.parity = UartParity::Even;
    veltra::sim::Waveform wave(16e6, 0);
    UartBus bus(wave, f, UartBus::channels({3, 11}));
    bus.runUntil(20 * bus.bitTime());
    std::mt19937 rng(99);
    randomUartTraffic(bus, rng, 150 * f.bitsPerChar() * bus.bitTime(), 0.1);
    bus.sendBreak(0, 30);
    bus.sendBreak(1, 30);
    randomUartTraffic(bus, rng, bus.allFree() + 50 * f.bitsPerChar() * bus.bitTime(), 0.1);
    bus.finish();
    bus.runUntil(bus.allFree() + 20 * bus.bitTime());
    auto words = wave.words();
    useBuffer(words);
    // One character a line, in decimal with blanks.
    ASSERT_EQ(
        DecodeASYNC(words.data(), out.c_str(), 0, static_cast<std::int32_t>(words.size()), 167,
                    (1u << 3) | (1u << 11), 115'200, 3, 8, 2, 0, 0, 1, nullptr, nullptr, error),
        1)
        << error;
    for (unsigned channel : {3u, 11u}) {
        SCOPED_TRACE(channel);
        std::vector<std::string> ours;
        std::istringstream lines(output());
        std::string line;
        const std::string tag = ", CH" + std::to_string(channel) + " ";
        while (std::getline(lines, line)) {
            const auto at = line.find(tag);
            if (at != std::string::npos)
                ours.push_back(std::to_string(std::stoi(line.substr(at + tag.size()))));
        }
        std::vector<std::string> theirs;
        for (const auto& a :
             sigrokAnnotations(lowTwoBytes(words), 16e6,
                               "-P uart:rx=" + std::to_string(channel) +
                                   ":baudrate=115200:parity=even:format=dec -A uart=rx-data",
                               "async_sigrok", 16)) {
            theirs.push_back(std::to_string(std::stoi(a)));
        }
        EXPECT_GT(ours.size(), 100u);
        EXPECT_EQ(ours, theirs);
    }
}

}  // namespace
