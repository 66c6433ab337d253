// The shortest reset that masters send, through both 1-Wire decoders (the
// offline Decode1Wire and the live plug-in's) at every sample rate: a reset
// low of exactly 480 us, of 480.1 us as a real recording measured one, and
// from masters whose clocks run 1 % and 5 % fast, each at several phases of
// the sample clock and followed by five transactions that must come out
// exactly as sent. The lows of a bus that are no resets, a presence pulse at
// its longest and the longest slot lows, must not be taken for one.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "../common/live_text.h"
#include "../common/rate_codes.h"
#include "../decoders/decoder_fixture.h"
#include "Veltra1Wire.h"
#include "onewire_live.h"
#include "onewire_traffic.h"
#include "sim/onewire.h"

namespace veltra::test {
void PrintTo(const PinnedRate& rate, std::ostream* os) {
    *os << rate.hz << " Hz";
}
}  // namespace veltra::test

namespace {

using namespace veltra::test;
using veltra::sim::OneWireBus;
using veltra::sim::OneWireEvent;
using veltra::sim::OneWireItem;
using veltra::sim::OneWireTiming;
using veltra::sim::Waveform;

// DQ on the front end's yellow wire: pod bit 0x10, channel 4 of a SampleWord.
constexpr unsigned kDqChannel = 4;
constexpr std::uint8_t kDqMask = 1u << kDqChannel;

// What Decode1Wire made of a recording: its lines without their heads
// ("Reset Pulse ", "Presence Pulse " and the bytes), and the samples of its
// reset events.
struct OfflineReading {
    std::vector<std::string> lines;
    std::vector<std::uint64_t> resets;
    bool operator==(const OfflineReading&) const = default;
};
void PrintTo(const OfflineReading& r, std::ostream* os) {
    for (const std::string& line : r.lines) *os << "[" << line << "]";
    *os << " resets at";
    for (std::uint64_t s : r.resets) *os << " " << s;
}

// What Decode1Wire must make of the events: every reset is answered.
OfflineReading offlineReading(const std::vector<OneWireEvent>& events, const Waveform& wave) {
    OfflineReading r;
    for (const OneWireEvent& e : events) {
        if (e.kind == OneWireEvent::Kind::Reset) {
            r.lines.push_back("Reset Pulse ");
            r.lines.push_back("Presence Pulse ");
            r.resets.push_back(wave.sampleAt(e.time));
        } else if (!r.lines.empty()) {
            r.lines.back() += hexText(e.value, "%02X") + ",";
        }
    }
    return r;
}

// A master whose clock runs `fast` times too fast: its own durations shrink,
// the device's stay.
OneWireTiming masterClock(OneWireTiming t, double fast) {
    for (double* d :
         {&t.resetLow, &t.resetHigh, &t.write0Low, &t.write1Low, &t.readLow, &t.slot, &t.recovery})
        *d /= fast;
    return t;
}

class OneWireReset : public DecoderTest {
  protected:
    void SetUp() override {
        DecoderTest::SetUp();
        DecodeSetName("OW");
        // The live decoder writes to its ring alone.
        CloseVeltraFile();
        drainRing();
    }

    OfflineReading offline(const std::vector<std::uint32_t>& recorded, std::uint32_t rateCode) {
        std::vector<std::uint32_t> words = recorded;
        useBuffer(words);
        Log().entries.clear();
        const std::string proto = writeTemp("ow_reset.pro", kPlainProtocol);
        const std::int32_t result =
            Decode1Wire(words.data(), out.c_str(), 0, static_cast<std::int32_t>(words.size()),
                        static_cast<std::int32_t>(rateCode), kDqChannel, 1, 1, 1, proto.c_str(),
                        packets.c_str(), error);
        std::remove(proto.c_str());
        EXPECT_EQ(result, 1) << error;
        OfflineReading r;
        std::istringstream in(output());
        for (std::string line; std::getline(in, line);) {
            const auto head = line.find(", OW, ");
            if (head != std::string::npos) r.lines.push_back(line.substr(head + 6));
        }
        for (const Entry& e : entries())
            if (e.isEvent && e.data == 1) r.resets.push_back(e.sample);
        return r;
    }

    // The live decoder's text, block by block as the worker decodes.
    std::string live(const std::vector<std::uint8_t>& samples, std::uint32_t rateCode) {
        veltra::onewire::Reset(veltra::onewire::SettingsFor(rateCode, kDqMask, 1));
        feedBlocks(samples, veltra::onewire::StreamBlock(),
                   [] { veltra::onewire::OneWireDecodeLive(); });
        return drainRing();
    }

    // Both decoders read exactly the traffic that went onto the wire since
    // its events were last cleared.
    void expectBothRead(OneWireBus& bus, Waveform& wave, const PinnedRate& rate) {
        bus.idle(1e-3);
        EXPECT_EQ(offline(wave.words(), rate.code), offlineReading(bus.events(), wave));
        EXPECT_EQ(live(wave.podBytes(), rate.code), liveText(bus.events(), wave, rate.hz));
    }
};

std::string rateName(const PinnedRate& rate) {
    return "Code" + std::to_string(rate.code);
}

struct ResetCase {
    const char* name;
    double microseconds;  // by the master's clock
    double fast;          // how much faster than it should the master's clock runs
};
void PrintTo(const ResetCase& c, std::ostream* os) {
    *os << c.name;
}

const ResetCase kResets[] = {
    {"Exactly480us", 480, 1},
    {"Recorded480_1us", 480.1, 1},
    {"MasterClock1PercentFast", 480, 1.01},
    {"MasterClock5PercentFast", 480, 1.05},
};

class OneWireShortestReset
    : public OneWireReset,
      public ::testing::WithParamInterface<std::tuple<PinnedRate, ResetCase>> {};

TEST_P(OneWireShortestReset, BothDecodersReadEveryTransaction) {
    const auto& [rate, reset] = GetParam();
    OneWireTiming timing = masterClock({}, reset.fast);
    timing.resetLow = reset.microseconds / reset.fast;
    // Where the reset falls between two samples decides whether its low
    // spans the fewer or the more samples.
    for (double phase : {0.0, 0.25, 0.5, 0.75}) {
        SCOPED_TRACE(phase);
        Waveform wave(rate.hz);
        OneWireBus bus(wave, timing);
        bus.idle(100e-6 + phase / rate.hz);
        bus.send(sensorSession());
        expectBothRead(bus, wave, rate);
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryRate, OneWireShortestReset,
    ::testing::Combine(::testing::ValuesIn(kPinnedRates), ::testing::ValuesIn(kResets)),
    [](const auto& p) { return rateName(std::get<0>(p.param)) + "_" + std::get<1>(p.param).name; });

// The recording begins after a reset, so the decoders wait for the next one
// through the lows that are no resets: the device's presence pulse at its
// longest, 240 us, a byte written with the longest write-0 lows, 120 us, and
// a byte read as zeros, each held low by the device for 60 us. Nothing of
// them may come out, and the transaction after the next reset must.
class OneWireNotAReset : public OneWireReset, public ::testing::WithParamInterface<PinnedRate> {};

TEST_P(OneWireNotAReset, LongestPresenceAndSlotLows) {
    const PinnedRate& rate = GetParam();
    Waveform wave(rate.hz);
    OneWireBus bus(wave);
    bus.idle(30e-6);
    bus.lowPulse(240e-6);
    bus.idle(300e-6);
    OneWireTiming longest;
    longest.write0Low = 120;
    longest.readZeroHold = 60;
    longest.slot = 120;
    bus.setTiming(longest);
    bus.writeByte(0x00);
    bus.readByte(0x00);
    bus.clearEvents();
    OneWireTiming shortestReset;
    shortestReset.resetLow = 480;
    bus.setTiming(shortestReset);
    bus.send({OneWireItem::reset(), OneWireItem::write(0xCC), OneWireItem::write(0x44)});
    expectBothRead(bus, wave, rate);
}

INSTANTIATE_TEST_SUITE_P(EveryRate, OneWireNotAReset, ::testing::ValuesIn(kPinnedRates),
                         [](const auto& p) { return rateName(p.param); });

}  // namespace
