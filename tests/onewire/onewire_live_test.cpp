// The live 1-Wire decoder, block by block as the worker thread runs it: the
// pulse-length thresholds on hand-made pulses at 4 MHz, then synthesised
// traffic (fixed and seeded random timings across the standard's ranges)
// that must decode to exactly the resets and bytes that were sent.
#include "onewire_live.h"

#include <gtest/gtest.h>

#include <random>

#include "../common/live_text.h"
#include "../common/rate_codes.h"
#include "Veltra1Wire.h"
#include "onewire_traffic.h"
#include "sim/onewire.h"
#include "sim/stimuli.h"

namespace {

using veltra::sim::OneWireBus;
using veltra::sim::OneWireEvent;
using veltra::sim::OneWireItem;
using veltra::sim::OneWireTiming;
using veltra::sim::Waveform;
using namespace veltra::test;

constexpr std::uint8_t kDq = 0x10;
constexpr double kRate = 4e6;

// StartExtraction's settings step: the front end passes 4 MHz, DQ yellow
// and timestamps on.
void start(std::uint8_t timestamps = 1, std::uint32_t rateCode = 47) {
    veltra::onewire::Reset(veltra::onewire::SettingsFor(rateCode, kDq, timestamps));
}

void decode(const std::vector<std::uint8_t>& samples) {
    veltra::test::feedBlocks(samples, veltra::onewire::StreamBlock(),
                             [] { veltra::onewire::OneWireDecodeLive(); });
}

// DQ drawn sample by sample: low and high runs of given lengths.
struct Line {
    std::vector<std::uint8_t> bytes;
    Line& high(std::size_t n) {
        bytes.insert(bytes.end(), n, kDq);
        return *this;
    }
    Line& low(std::size_t n) {
        bytes.insert(bytes.end(), n, 0);
        return *this;
    }
    // A reset of `lowSamples`, released for 60 us, then a presence pulse of
    // `presenceSamples` and the rest of 500 us high.
    Line& reset(std::size_t lowSamples = 2000, std::size_t presenceSamples = 480) {
        high(40).low(lowSamples);
        released = size();
        return high(240).low(presenceSamples).high(2000 - presenceSamples - 240);
    }
    // A slot with the line low for `lowSamples`, 280 samples (70 us) in all.
    Line& slot(std::size_t lowSamples) {
        return low(lowSamples).high(lowSamples < 276 ? 280 - lowSamples : 4);
    }
    Line& byte(std::uint8_t v) {
        for (int i = 0; i < 8; ++i) slot((v >> i) & 1 ? 24 : 280 - 16);
        return *this;
    }
    std::size_t size() const { return bytes.size(); }
    // The last reset's release: the sample that its line is stamped with.
    std::size_t released = 0;
};

class OneWireLive : public veltra::test::LiveFileTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(LiveFileTest::SetUp());
        // Every test begins with the line released: the level kept from the
        // previous run is high.
        start();
        decode(Line().high(8).bytes);
        drainRing();
    }
    std::string run(const Line& line, std::uint8_t timestamps = 1) {
        start(timestamps);
        decode(line.bytes);
        return drainRing();
    }
};

TEST(OneWireSettings, LengthsFollowTheRate) {
    struct Case {
        std::uint32_t rateCode, reset, longLow, presence, bitDelay;
    };
    for (const Case c : {Case{47, 1822, 480, 240, 60}, Case{17, 454, 120, 60, 15},
                         Case{247, 10942, 2880, 1440, 360}}) {
        const auto s = veltra::onewire::SettingsFor(c.rateCode, kDq, 1);
        EXPECT_EQ(s.sampleRate, veltra::test::pinnedHz(c.rateCode));
        EXPECT_EQ(s.resetLength, c.reset);
        EXPECT_EQ(s.longLow, c.longLow);
        EXPECT_EQ(s.presenceLength, c.presence);
        EXPECT_EQ(s.bitDelay, c.bitDelay);
    }
    for (const veltra::test::PinnedRate& r : veltra::test::kPinnedRates)
        EXPECT_EQ(veltra::onewire::SettingsFor(r.code, kDq, 1).sampleRate, r.hz) << r.code;
    // A code outside the table: the lengths follow the 24 MHz the pod samples at.
    for (std::uint32_t code : veltra::test::kNoRateCodes) {
        const auto s = veltra::onewire::SettingsFor(code, kDq, 1);
        EXPECT_EQ(s.sampleRate, veltra::test::kFallbackSamplingHz) << code;
        EXPECT_EQ(s.resetLength, 10942u) << code;
    }
}

// The front end's example: a reset, the presence pulse, CC and 44. The line
// is stamped with the first high sample after the reset pulse; the file
// holds the same text with CR LF.
TEST_F(OneWireLive, SkipRomAndConvert) {
    Line l;
    l.high(40).low(2000);
    const std::size_t released = l.size();
    l.high(240).low(480).high(1280).byte(0xCC).byte(0x44).high(400);
    const std::string text = run(l);
    EXPECT_EQ(text, "\n" + timeText(released, kRate) + ",CC,44,");
    CloseVeltraFile();
    EXPECT_EQ(readFile(path_), crlf(text));
}

// Pulse lengths at the thresholds, and what follows from them.
struct PulseCase {
    const char* name;
    std::string (*build)(Line&);  // returns the expected text
    std::uint8_t timestamps = 1;
};

std::string stamp(std::size_t sample) {
    return "\n" + timeText(sample, kRate) + ",";
}

const PulseCase kPulses[] = {
    // 1,824 low samples (456 us, count 1,823) are a reset; 1,823 are not.
    {"ResetOf1824LowSamples",
     [](Line& l) {
         l.high(40).low(1824);
         const std::size_t at = l.size();
         l.high(240).low(480).high(1280).byte(0x5A);
         return stamp(at) + "5A,";
     }},
    {"NoResetAt1823LowSamples",
     [](Line& l) {
         l.high(40).low(1823).high(240).low(480).high(1280).byte(0x5A);
         return std::string();
     }},
    // A presence pulse of 240 low samples (60 us) opens the data phase;
    // 239 do not, and the slots are then measured only as presence pulses.
    {"PresenceOf240LowSamples",
     [](Line& l) {
         l.high(40).low(2000);
         const std::size_t at = l.size();
         l.high(240).low(240).high(1520).byte(0xA7);
         return stamp(at) + "A7,";
     }},
    {"NoPresenceAt239LowSamples",
     [](Line& l) {
         l.high(40).low(2000);
         const std::size_t at = l.size();
         l.high(240).low(239).high(1521).byte(0xFF);
         return stamp(at);
     }},
    // A device's presence pulse of 100 us (and of 481 and 482 low samples,
    // either side of 120 us) is a presence pulse.
    {"PresenceOf100Microseconds",
     [](Line& l) {
         l.high(40).low(2000);
         const std::size_t at = l.size();
         l.high(120).low(400).high(1480).byte(0x3C).byte(0x99);
         return stamp(at) + "3C,99,";
     }},
    {"PresenceOf481LowSamples",
     [](Line& l) {
         l.high(40).low(2000);
         const std::size_t at = l.size();
         l.high(240).low(481).high(1280).byte(0x01);
         return stamp(at) + "01,";
     }},
    {"PresenceOf482LowSamples",
     [](Line& l) {
         l.high(40).low(2000);
         const std::size_t at = l.size();
         l.high(240).low(482).high(1280).byte(0x80);
         return stamp(at) + "80,";
     }},
    // The bit is DQ at sample 61 after the falling edge: a line low for 61
    // samples gives 1, for 62 samples 0.
    {"BitAtSample61",
     [](Line& l) {
         l.reset();
         for (int i = 0; i < 4; ++i) l.slot(61).slot(62);
         // 1, 0, 1, 0, ... least significant bit first.
         return stamp(l.released) + "55,";
     }},
    // Timestamps off: a reset writes the line break only.
    {"TimestampsOff",
     [](Line& l) {
         l.reset().byte(0xCC).byte(0x44).high(100).reset().byte(0x33);
         return std::string("\nCC,44,\n33,");
     },
     0},
    // A data-phase low of more than 120 us that is no reset (200 us): the
    // decoder waits for the next reset, writing nothing; the bit taken at
    // 15 us of that pulse counts, so the byte of the next seven bits is not
    // written either.
    {"LongDataPhaseLowWaitsForAReset",
     [](Line& l) {
         l.reset().byte(0x12).low(800).high(200).byte(0xFF).byte(0x00);
         return stamp(l.released) + "12,";
     }},
    // ... and a low that reaches a reset's length is the next reset.
    {"LongDataPhaseLowThatIsAReset",
     [](Line& l) {
         l.reset().byte(0x12);
         const std::size_t first = l.released;
         l.low(2000);
         const std::size_t at = l.size();
         l.high(240).low(480).high(1280).byte(0x34);
         return stamp(first) + "12," + stamp(at) + "34,";
     }},
    // A partial byte at the next reset is dropped.
    {"PartialByteDropped",
     [](Line& l) {
         l.reset();
         const std::size_t first = l.released;
         for (int i = 0; i < 5; ++i) l.slot(24);
         l.reset().byte(0xC3);
         return stamp(first) + stamp(l.released) + "C3,";
     }},
};

class OneWirePulses : public OneWireLive, public ::testing::WithParamInterface<PulseCase> {};

TEST_P(OneWirePulses, DecodeToTheExpectedText) {
    Line l;
    l.high(100);
    const std::string expected = GetParam().build(l);
    l.high(400);
    EXPECT_EQ(run(l, GetParam().timestamps), expected);
}

INSTANTIATE_TEST_SUITE_P(Thresholds, OneWirePulses, ::testing::ValuesIn(kPulses),
                         [](const auto& p) { return std::string(p.param.name); });

// A reset pulse, a presence pulse and a byte's slot across the end of a
// block, at offsets around it: the pulse measurement runs on, and the line
// carries the time counted across the blocks.
TEST_F(OneWireLive, PulsesAcrossTheBlockBoundary) {
    for (std::size_t lead : {kLiveBlock - 1000, kLiveBlock - 40 - 2000 + 1, kLiveBlock - 2100 - 300,
                             kLiveBlock - 4400 - 600}) {
        SCOPED_TRACE(lead);
        Line l;
        l.high(lead).low(2000);
        const std::size_t at = l.size();
        l.high(240).low(480).high(1280).byte(0x96).byte(0x0F).high(100);
        EXPECT_EQ(run(l), stamp(at) + "96,0F,");
    }
}

// The previous DQ level is kept between runs: a run that starts with the
// line low after one that ended high sees a falling edge at its first sample.
TEST_F(OneWireLive, PreviousLevelKeptBetweenRuns) {
    Line l;
    l.low(2000);
    l.high(240).low(480).high(1280).byte(0x42);
    EXPECT_EQ(run(l), stamp(2000) + "42,");
    EXPECT_EQ(veltra::onewire::Phase(), 2);
}

// Seeded random traffic, timings drawn from the standard's ranges for every
// transaction: exactly the resets and bytes that were sent, over several
// blocks; the file holds the same text.
class OneWireRandom : public OneWireLive, public ::testing::WithParamInterface<unsigned> {};

TEST_P(OneWireRandom, DecodesExactlyWhatWasSent) {
    std::mt19937 rng(GetParam());
    Waveform wave(kRate);
    OneWireBus bus(wave);
    bus.idle(50e-6);
    while (wave.words().size() < 10 * kLiveBlock) {
        bus.setTiming(OneWireTiming::random(rng));
        bus.send(veltra::sim::randomOneWireTraffic(rng, 1));
    }
    bus.idle(1e-3);
    start();
    decode(wave.podBytes());
    const std::string text = drainRing();
    EXPECT_EQ(text, liveText(bus.events(), wave, kRate));
    EXPECT_GT(std::count(text.begin(), text.end(), '\n'), 10);
    CloseVeltraFile();
    EXPECT_EQ(readFile(path_), crlf(text));
}

INSTANTIATE_TEST_SUITE_P(Seeds, OneWireRandom, ::testing::Values(1u, 2u, 3u, 42u, 1234u));

// The timing ranges' ends, one at a time, with the rest typical.
struct TimingCase {
    const char* name;
    void (*change)(OneWireTiming&);
};

const TimingCase kTimings[] = {
    {"ShortestPresence", [](OneWireTiming& t) { t.presenceLow = 60.1; }},
    {"LongestPresence", [](OneWireTiming& t) { t.presenceLow = 240; }},
    {"EarliestPresence", [](OneWireTiming& t) { t.presenceWait = 15; }},
    {"LatestPresence", [](OneWireTiming& t) { t.presenceWait = 60; }},
    {"LongestReset", [](OneWireTiming& t) { t.resetLow = 960; }},
    {"ShortestWriteOne", [](OneWireTiming& t) { t.write1Low = 1; }},
    {"LongestWriteOne", [](OneWireTiming& t) { t.write1Low = 14.5; }},
    {"ShortestWriteZero", [](OneWireTiming& t) { t.write0Low = 60; }},
    {"LongestWriteZero", [](OneWireTiming& t) { t.write0Low = 119.75; }},
    {"ShortestReadZero", [](OneWireTiming& t) { t.readZeroHold = 15.5; }},
    {"ShortestSlot", [](OneWireTiming& t) { t.slot = 60, t.recovery = 1; }},
};

class OneWireTimings : public OneWireLive, public ::testing::WithParamInterface<TimingCase> {};

TEST_P(OneWireTimings, DecodeExactly) {
    OneWireTiming timing;
    GetParam().change(timing);
    Waveform wave(kRate);
    OneWireBus bus(wave, timing);
    bus.idle(50e-6);
    bus.send({OneWireItem::reset(), OneWireItem::write(0xCC), OneWireItem::write(0xBE),
              OneWireItem::read(0x50), OneWireItem::read(0x05), OneWireItem::read(0xFF),
              OneWireItem::read(0x00), OneWireItem::reset(), OneWireItem::write(0x55)});
    bus.idle(1e-3);
    start();
    decode(wave.podBytes());
    EXPECT_EQ(drainRing(), liveText(bus.events(), wave, kRate));
}

INSTANTIATE_TEST_SUITE_P(RangeEnds, OneWireTimings, ::testing::ValuesIn(kTimings),
                         [](const auto& p) { return std::string(p.param.name); });

// The simulated pod's stimulus decodes to exactly the traffic of its seed.
TEST_F(OneWireLive, StimulusDecodesToTheTrafficOfItsSeed) {
    veltra::sim::StimulusParams params;
    params.sampleRateHz = kRate;
    params.seed = 5;
    auto stimulus = veltra::sim::makeStimulus("1wire", params);
    ASSERT_NE(stimulus, nullptr);
    const std::vector<std::uint8_t> samples =
        veltra::test::readInOddPieces(*stimulus, 6 * kLiveBlock);
    std::mt19937 rng(5);
    Waveform wave(kRate);
    OneWireBus bus(wave);
    bus.idle(100e-6);
    std::vector<OneWireEvent> events;
    while (wave.words().size() < samples.size()) {
        bus.setTiming(OneWireTiming::random(rng));
        bus.send(veltra::sim::randomOneWireTraffic(rng, 1));
    }
    for (const OneWireEvent& e : bus.events())
        if (wave.sampleAt(e.time) + 6000 < samples.size()) events.push_back(e);
    start();
    decode(samples);
    const std::string text = drainRing();
    const std::string expected = liveText(events, wave, kRate);
    ASSERT_GT(expected.size(), 200u);
    EXPECT_EQ(text.substr(0, expected.size()), expected);
}

}  // namespace
