// Decode1Wire on synthesised traffic: exact lines for each output mode at 1
// and 24 MHz, the presenter entries with their samples and text offsets,
// every threshold at its value (not enough) and one above, the recovery after
// a missing presence pulse and after a long write-0, and seeded random
// traffic decoded to exactly what was sent.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "decoder_fixture.h"
#include "onewire_timing.h"
#include "sim/onewire.h"
#include "veltra.h"

namespace {

using namespace veltra;
using namespace veltra::test;
using veltra::sim::OneWireBus;
using veltra::sim::OneWireItem;
using veltra::sim::OneWireTiming;

// DQ on channel 6.
constexpr unsigned kDq = 6;

// The text with each line head ("\n<time>, OW, ") replaced by "|".
std::string withoutHeads(const std::string& text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const auto head = text.find(", OW, ", at);
        if (text[at] == '\n' && head != std::string::npos) {
            out += "|";
            at = head + 6;
        } else {
            out += text[at++];
        }
    }
    return out;
}

struct Options {
    std::int32_t separator = 1, annotations = 1, hex = 1;
};

// Writes with a 60 us low keep every slot at 70 us: slot k of a byte starts
// 70k us after the byte.
OneWireTiming evenSlots() {
    OneWireTiming t;
    t.write0Low = 60;
    return t;
}

// 100 us of idle line, then the items. With the default timing a reset at
// 100 us ends at 600 us, its presence pulse at 750 us, and the first slot
// starts at 1,100 us.
std::vector<std::uint32_t> synth(double rate, const std::vector<OneWireItem>& items,
                                 OneWireTiming timing = {}) {
    veltra::sim::Waveform wave(rate);
    OneWireBus bus(wave, timing, veltra::sim::OneWireWires::channel(kDq));
    bus.idle(100e-6);
    bus.send(items);
    bus.idle(200e-6);
    return wave.words();
}

class OneWire : public DecoderTest {
  protected:
    void SetUp() override {
        DecoderTest::SetUp();
        DecodeSetName("OW");
    }
    std::int32_t decode(std::vector<std::uint32_t>& words, std::int32_t rateCode, Options o = {},
                        const char* protocol = nullptr, std::int32_t first = 0,
                        std::int32_t end = -1) {
        useBuffer(words);
        if (end < 0) end = static_cast<std::int32_t>(words.size());
        return Decode1Wire(words.data(), out.c_str(), first, end, rateCode, kDq, o.separator,
                           o.annotations, o.hex, protocol, packets.c_str(), error);
    }
};

const std::vector<OneWireItem> kTransaction = {OneWireItem::reset(), OneWireItem::write(0x33),
                                               OneWireItem::read(0xA5), OneWireItem::write(0x07)};

struct LineCase {
    const char* name;
    double rate;
    std::int32_t rateCode;
    Options options;
    const char* text;
};
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

class OneWireLines : public OneWire, public ::testing::WithParamInterface<LineCase> {};

TEST_P(OneWireLines, ExactText) {
    const LineCase& c = GetParam();
    auto words = synth(c.rate, kTransaction);
    ASSERT_EQ(decode(words, c.rateCode, c.options), 1) << error;
    EXPECT_EQ(output(), c.text);
    EXPECT_EQ(DecodeTextOffset, rawOutput().size());
}

INSTANTIATE_TEST_SUITE_P(
    Modes, OneWireLines,
    ::testing::Values(
        LineCase{"HexCommas1MHz",
                 1e6,
                 17,
                 {},
                 "\n600.0us, OW, Reset Pulse \n750.0us, OW, Presence Pulse 33,A5,07,"},
        LineCase{"HexCommas24MHz",
                 24e6,
                 247,
                 {},
                 "\n600.0us, OW, Reset Pulse \n750.0us, OW, Presence Pulse 33,A5,07,"},
        LineCase{"HexBlanks",
                 24e6,
                 247,
                 {2, 1, 1},
                 "\n600.0us, OW, Reset Pulse \n750.0us, OW, Presence Pulse 33 A5 07 "},
        LineCase{"DecimalCommas",
                 1e6,
                 17,
                 {1, 1, 0},
                 "\n600.0us, OW, Reset Pulse \n750.0us, OW, Presence Pulse  51,165,  7,"},
        LineCase{"OtherSeparatorIsComma4MHz",
                 4e6,
                 47,
                 {5, 1, 0},
                 "\n600.0us, OW, Reset Pulse \n750.0us, OW, Presence Pulse  51,165,  7,"},
        // Without annotations a reset prints nothing and the presence pulse
        // opens a line with its head alone.
        LineCase{"NoAnnotations", 24e6, 247, {2, 0, 0}, "\n750.0us, OW,  51 165   7 "}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(OneWire, PresenterEntriesCarrySamplesAndTextOffsets) {
    auto words =
        synth(1e6, {OneWireItem::reset(), OneWireItem::write(0x33), OneWireItem::write(0x0F)},
              evenSlots());
    const std::string proto = writeTemp("ow_plain.pro", kPlainProtocol);
    ASSERT_EQ(decode(words, 17, {}, proto.c_str()), 1) << error;
    ASSERT_EQ(output(), "\n600.0us, OW, Reset Pulse \n750.0us, OW, Presence Pulse 33,0F,");
    // Each byte goes out at the sample that reads its eighth bit: 15 samples
    // after the falling edge of the byte's last slot (1,100 us + 7 x 70 us).
    // Offsets: CR LF and a 13-byte head, "Reset Pulse " 12, again CR LF and
    // the head, "Presence Pulse " 15, "33," 3.
    const auto end = static_cast<std::uint32_t>(words.size()) - 2;
    EXPECT_EQ(entries(),
              (std::vector<Entry>{ev(600, 1, 0), ev(750, 2, 27), dat(1100 + 490 + 15, 0x33, 8, 57),
                                  dat(1660 + 490 + 15, 0x0F, 8, 60), ev(end, 127, 63)}));
    EXPECT_EQ(Log().closed, 1);
}

// Hand-made pulses at a rate: the line high for 100 samples, a reset low of
// resetLow samples, 50 high, a presence low of presenceLow samples, 50 high,
// then eight slots low for slotLow samples each, 400 high samples apart.
struct ThresholdCase {
    const char* name;
    double rate;
    std::int32_t rateCode;
    unsigned resetLow, presenceLow, slotLow;
    const char* text;
};
void PrintTo(const ThresholdCase& c, std::ostream* os) {
    *os << c.name;
}

class OneWireThresholds : public OneWire, public ::testing::WithParamInterface<ThresholdCase> {};

TEST_P(OneWireThresholds, StrictAtTheThreshold) {
    const ThresholdCase& c = GetParam();
    veltra::sim::Waveform wave(c.rate, 1u << kDq);
    auto low = [&](unsigned samples) {
        wave.set(1u << kDq, false);
        wave.advanceSamples(samples);
        wave.set(1u << kDq, true);
    };
    wave.advanceSamples(100);
    low(c.resetLow);
    wave.advanceSamples(50);
    low(c.presenceLow);
    wave.advanceSamples(50);
    for (int k = 0; k < 8; ++k) {
        low(c.slotLow);
        wave.advanceSamples(400);
    }
    wave.advanceSamples(100);
    auto words = wave.words();
    ASSERT_EQ(decode(words, c.rateCode, {2, 1, 1}), 1) << error;
    EXPECT_EQ(withoutHeads(output()), c.text);
}

// Thresholds: 1 MHz reset 454, slot 14, presence 80; 24 MHz 10,942, 359,
// 1,920. A low of n samples counts n - 1 after its falling-edge sample; a bit
// is read slot + 1 samples after the falling edge. A reset is thus a low of
// 456 samples at 1 MHz and of 10,944 at 24 MHz (456 us).
INSTANTIATE_TEST_SUITE_P(
    Counts, OneWireThresholds,
    ::testing::Values(
        ThresholdCase{"Reset1MHzAt", 1e6, 17, 455, 120, 5, ""},
        ThresholdCase{"Reset1MHzAbove", 1e6, 17, 456, 120, 5, "|Reset Pulse |Presence Pulse FF "},
        ThresholdCase{"Presence1MHzAt", 1e6, 17, 500, 81, 5, "|Reset Pulse "},
        ThresholdCase{"Presence1MHzAbove", 1e6, 17, 500, 82, 5, "|Reset Pulse |Presence Pulse FF "},
        ThresholdCase{"Slot1MHzAt", 1e6, 17, 500, 120, 15, "|Reset Pulse |Presence Pulse FF "},
        ThresholdCase{"Slot1MHzAbove", 1e6, 17, 500, 120, 16, "|Reset Pulse |Presence Pulse 00 "},
        ThresholdCase{"Reset24MHzAt", 24e6, 247, 10943, 2400, 5, ""},
        ThresholdCase{"Reset24MHzAbove", 24e6, 247, 10944, 2400, 5,
                      "|Reset Pulse |Presence Pulse FF "},
        ThresholdCase{"Presence24MHzAt", 24e6, 247, 12000, 1921, 5, "|Reset Pulse "},
        ThresholdCase{"Presence24MHzAbove", 24e6, 247, 12000, 1922, 5,
                      "|Reset Pulse |Presence Pulse FF "},
        ThresholdCase{"Slot24MHzAt", 24e6, 247, 12000, 2400, 360,
                      "|Reset Pulse |Presence Pulse FF "},
        ThresholdCase{"Slot24MHzAbove", 24e6, 247, 12000, 2400, 361,
                      "|Reset Pulse |Presence Pulse 00 "}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(OneWire, ResetWithoutPresenceTakesTheNextLongLowAsPresence) {
    // The write-0 lows of 0x00 (70 us) are too short for a presence pulse;
    // the next reset's low is taken as one, and its presence pulse, read in
    // the data state, is a long low that sends the decoder back to waiting
    // for a reset: 0x42 is not decoded.
    auto words = synth(1e6, {OneWireItem::reset(false), OneWireItem::write(0x00),
                             OneWireItem::reset(), OneWireItem::write(0x42)});
    ASSERT_EQ(decode(words, 17), 1) << error;
    // The first reset ends at 600 us; 0x00 takes 8 x 72 us from 1,100 us;
    // the second reset's low ends at 1,676 + 500 us.
    EXPECT_EQ(output(), "\n600.0us, OW, Reset Pulse \n  2.1760ms, OW, Presence Pulse ");
}

TEST_F(OneWire, LongWriteZeroEndsTheBytesUntilTheNextReset) {
    veltra::sim::Waveform wave(24e6);
    OneWireBus bus(wave, {}, veltra::sim::OneWireWires::channel(kDq));
    bus.idle(100e-6);
    bus.send({OneWireItem::reset(), OneWireItem::write(0x55)});
    OneWireTiming longZero;
    longZero.write0Low = 100;  // above the 80 us presence threshold
    longZero.slot = 110;
    bus.setTiming(longZero);
    bus.writeByte(0x01);
    bus.setTiming({});
    bus.send({OneWireItem::write(0x77), OneWireItem::reset(), OneWireItem::write(0x99)});
    bus.idle(200e-6);
    auto words = wave.words();
    ASSERT_EQ(decode(words, 247, {2, 1, 1}), 1) << error;
    // 0x55, then nothing until the second reset: 0x01's first bit is read,
    // its second bit's long low falls back, and 0x77 goes by unseen.
    EXPECT_EQ(withoutHeads(output()),
              "|Reset Pulse |Presence Pulse 55 |Reset Pulse |Presence Pulse 99 ");
}

TEST_F(OneWire, LowAtTheFirstSampleIsAFallingEdge) {
    // A reset low of 700 us from 100 us: decoded from 200 us, 599 low
    // samples follow the first one (a reset); from 400 us only 399.
    OneWireTiming t;
    t.resetLow = 700;
    auto words = synth(1e6, kTransaction, t);
    ASSERT_EQ(decode(words, 17, {}, nullptr, 200), 1) << error;
    EXPECT_EQ(output(), "\n800.0us, OW, Reset Pulse \n950.0us, OW, Presence Pulse 33,A5,07,");
    // The rest of the reset low is too short for a reset; the presence
    // pulse then is no reset either.
    ASSERT_EQ(decode(words, 17, {}, nullptr, 400), 1) << error;
    EXPECT_EQ(output(), "");
}

TEST_F(OneWire, PartialByteAtTheEndIsDropped) {
    auto words =
        synth(1e6, {OneWireItem::reset(), OneWireItem::write(0x33), OneWireItem::write(0x0F)},
              evenSlots());
    const std::string proto = writeTemp("ow_part.pro", kPlainProtocol);
    // The range ends inside the second byte's sixth slot.
    ASSERT_EQ(decode(words, 17, {}, proto.c_str(), 0, 1660 + 5 * 70 + 20), 1) << error;
    EXPECT_EQ(output(), "\n600.0us, OW, Reset Pulse \n750.0us, OW, Presence Pulse 33,");
    ASSERT_FALSE(entries().empty());
    EXPECT_EQ(entries().back(), ev(1660 + 5 * 70 + 20, 127, 60));
    EXPECT_EQ(entries().size(), 4u);
}

struct RandomCase {
    unsigned seed;
    double rate;
    std::int32_t rateCode;
};
void PrintTo(const RandomCase& c, std::ostream* os) {
    *os << c.seed;
}

class OneWireRandom : public OneWire, public ::testing::WithParamInterface<RandomCase> {};

TEST_P(OneWireRandom, DecodesExactlyWhatWasSent) {
    const RandomCase c = GetParam();
    std::mt19937 rng(c.seed);
    veltra::sim::Waveform wave(c.rate);
    OneWireBus bus(wave, {}, veltra::sim::OneWireWires::channel(kDq));
    bus.idle(50e-6);
    std::vector<std::string> sent;
    std::vector<std::uint8_t> bytes;
    for (int t = 0; t < 40; ++t) {
        bus.setTiming(readableOneWireTiming(rng));
        for (const OneWireItem& item : veltra::sim::randomOneWireTraffic(rng, 1)) {
            bus.send(item);
            if (item.kind == OneWireItem::Kind::Reset) {
                sent.push_back("R");
                sent.push_back("P");
            } else if (item.kind != OneWireItem::Kind::Idle) {
                char buf[4];
                std::snprintf(buf, sizeof buf, "%02X", item.value);
                sent.push_back(buf);
                bytes.push_back(item.value);
            }
        }
    }
    bus.idle(100e-6);
    auto words = wave.words();
    const std::string proto = writeTemp("ow_rand.pro", kPlainProtocol);
    ASSERT_EQ(decode(words, c.rateCode, {2, 1, 1}, proto.c_str()), 1) << error;

    std::vector<std::string> got;
    std::istringstream in(output());
    std::string line;
    while (std::getline(in, line)) {
        const auto at = line.find(", OW, ");
        if (at == std::string::npos) continue;
        std::istringstream fields(line.substr(at + 6));
        std::string w;
        while (fields >> w) {
            if (w == "Reset")
                got.push_back("R");
            else if (w == "Presence")
                got.push_back("P");
            else if (w != "Pulse")
                got.push_back(w);
        }
    }
    EXPECT_EQ(got, sent);
    EXPECT_EQ(DecodeTextOffset, rawOutput().size());

    // The presenter got the same bytes, and each reset event at the end of
    // its reset pulse.
    std::vector<std::uint8_t> fed;
    std::vector<std::uint32_t> resets;
    for (const auto& e : entries()) {
        if (!e.isEvent)
            fed.push_back(e.data);
        else if (e.data == 1)
            resets.push_back(e.sample);
    }
    EXPECT_EQ(fed, bytes);
    std::vector<std::uint32_t> wantResets;
    for (const auto& e : bus.events())
        if (e.kind == veltra::sim::OneWireEvent::Kind::Reset)
            wantResets.push_back(static_cast<std::uint32_t>(wave.sampleAt(e.time)));
    EXPECT_EQ(resets, wantResets);
}

INSTANTIATE_TEST_SUITE_P(Seeds, OneWireRandom,
                         ::testing::Values(RandomCase{1, 1e6, 17}, RandomCase{2, 2e6, 27},
                                           RandomCase{3, 4e6, 47}, RandomCase{4, 12e6, 127},
                                           RandomCase{5, 24e6, 247}),
                         [](const auto& p) { return "Seed" + std::to_string(p.param.seed); });

}  // namespace
