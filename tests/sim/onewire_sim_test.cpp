// The 1-Wire synthesiser against the standard's timing: the low pulses read
// back from the samples (DQ on a chosen channel of SampleWord buffers) have
// the lengths of the timing in use, the slots their minimum length, and the
// drawn timings stay inside the standard's ranges.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "sim/onewire.h"

namespace {

using veltra::sim::OneWireBus;
using veltra::sim::OneWireItem;
using veltra::sim::OneWireTiming;
using veltra::sim::OneWireWires;

// At 10e6 samples a second each sample is 0.1 us, so sample k lies at k / 10 microseconds, and the
// 0.11 us tolerances below allow one sample of rounding.
constexpr double kRate = 10e6;  // 0.1 us a sample

// A low pulse read back from the samples. Start is the time of DQ's falling edge. Low stays 0 if
// DQ never rises again before the buffer ends.
struct Pulse {
    double start, low;  // microseconds
};

// Walks adjacent sample pairs: a falling edge on dq opens a pulse and the next rising edge sets
// its length. A rising edge before any fall, such as the line coming up from its first sample, is
// skipped by the empty check. Any bit set outside dq fails the test.
std::vector<Pulse> lowPulses(const std::vector<std::uint32_t>& w, std::uint32_t dq) {
    std::vector<Pulse> out;
    for (std::size_t k = 1; k < w.size(); ++k) {
        EXPECT_EQ(w[k] & ~dq, 0u);
        if ((w[k - 1] & dq) && !(w[k] & dq)) out.push_back({k / 10.0, 0});
        if (!(w[k - 1] & dq) && (w[k] & dq) && !out.empty())
            out.back().low = k / 10.0 - out.back().start;
    }
    return out;
}

// Round 0 checks the default timing and rounds 1 to 19 check random ones. The pulses expected are
// the reset low, the presence low, and one low per bit slot: 8 for the write and 8 for the read.
// The trailing idle item adds none.
TEST(OneWireSim, PulsesFollowTheTiming) {
    std::mt19937 rng(3);
    for (int round = 0; round < 20; ++round) {
        const OneWireTiming t = round == 0 ? OneWireTiming{} : OneWireTiming::random(rng);
        veltra::sim::Waveform wave(kRate);
        const OneWireWires wires = OneWireWires::channel(9);
        OneWireBus bus(wave, t, wires);
        bus.idle(10e-6);
        bus.send({OneWireItem::reset(), OneWireItem::write(0xA5), OneWireItem::read(0x3C),
                  OneWireItem::idle(5)});
        const auto pulses = lowPulses(wave.words(), wires.dq);
        ASSERT_EQ(pulses.size(), 2u + 16u);
        EXPECT_NEAR(pulses[0].low, t.resetLow, 0.11);
        // The presence wait is measured from the reset's rising edge to the presence pulse's
        // falling edge.
        EXPECT_NEAR(pulses[1].start - (pulses[0].start + pulses[0].low), t.presenceWait, 0.11);
        EXPECT_NEAR(pulses[1].low, t.presenceLow, 0.11);
        // The first slot starts after the reset's high time.
        EXPECT_NEAR(pulses[2].start - (pulses[0].start + pulses[0].low), t.resetHigh, 0.11);
        for (int b = 0; b < 16; ++b) {
            const Pulse& p = pulses[2 + b];
            // Bits go least significant first: 0xA5 is 10100101, so slot 0 carries a one
            // (write1Low) and slot 1 carries a zero (write0Low).
            const bool one = b < 8 ? (0xA5 >> b) & 1 : (0x3C >> (b - 8)) & 1;
            const double low =
                b < 8 ? (one ? t.write1Low : t.write0Low) : (one ? t.readLow : t.readZeroHold);
            EXPECT_NEAR(p.low, low, 0.11) << "slot " << b;
            if (b + 1 < 16) {
                const double length = pulses[3 + b].start - p.start;
                // A slot lasts at least t.slot, and longer when its low time plus recovery exceeds
                // that; with write0Low 110, recovery 15 and slot 100 it lasts 125 us. The last
                // slot has no following start to measure against.
                EXPECT_NEAR(length, std::max(t.slot, low + t.recovery), 0.11) << "slot " << b;
            }
        }
    }
}

TEST(OneWireSim, RandomTimingsStayInTheStandardsRanges) {
    std::mt19937 rng(11);
    for (int i = 0; i < 2000; ++i) {
        const OneWireTiming t = OneWireTiming::random(rng);
        EXPECT_TRUE(t.resetLow >= 480 && t.resetLow <= 960);
        EXPECT_TRUE(t.presenceWait >= 15 && t.presenceWait <= 60);
        EXPECT_TRUE(t.presenceLow >= 60 && t.presenceLow <= 240);
        EXPECT_GE(t.resetHigh, 480);
        // The reset's high time must outlast the presence wait and pulse, so the presence pulse
        // ends before the first slot begins.
        EXPECT_GT(t.resetHigh, t.presenceWait + t.presenceLow);
        EXPECT_TRUE(t.write0Low >= 60 && t.write0Low <= 120);
        EXPECT_TRUE(t.write1Low >= 1 && t.write1Low < 15);
        EXPECT_TRUE(t.readLow >= 1 && t.readLow < 15);
        EXPECT_TRUE(t.readZeroHold > 15 && t.readZeroHold <= 60);
        EXPECT_TRUE(t.slot >= 60 && t.slot <= 120);
        EXPECT_GE(t.recovery, 1);
    }
}

}  // namespace
