// The I2S synthesiser against the standard's timing, read back from the
// samples by a reference reader of its own: DATA and WS change only as the
// clock falls, each slot has its bit clocks, and each word sits in its slot
// (from the slot's first bit clock in left-justified timing, one later in
// I2S timing) with the time of its last bit recorded. The SampleWord form
// puts the lines on the channels chosen.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "sim/i2s.h"

namespace {

using veltra::sim::I2sBus;
using veltra::sim::I2sFormat;
using veltra::sim::I2sFrame;
using veltra::sim::I2sWires;

struct Case {
    const char* name;
    I2sFormat format;
};

class I2sSim : public ::testing::TestWithParam<Case> {};

TEST_P(I2sSim, SlotsCarryTheWordsSent) {
    const I2sFormat f = GetParam().format;
    const I2sWires wires = I2sWires::channels(0, 5, 12);
    constexpr double kRate = 100e6;
    veltra::sim::Waveform wave(kRate);
    I2sBus bus(wave, 2e6, f, wires);  // 50 samples a bit
    bus.idle(1e-6);
    std::mt19937 rng(f.bits + f.slotBits);
    const auto sent = veltra::sim::randomI2sFrames(rng, 20, f.bits);
    for (const I2sFrame& fr : sent) bus.frame(fr.left, fr.right);
    bus.finish();
    bus.idle(1e-6);
    const auto& w = wave.words();

    // Rising clock edges, and WS at each; every change of DATA or WS comes
    // with a falling clock edge.
    struct Edge {
        std::size_t sample;
        bool ws, data;
    };
    std::vector<Edge> rising;
    std::vector<std::size_t> wsChanges;  // index into rising of the first edge after each change
    for (std::size_t k = 1; k < w.size(); ++k) {
        ASSERT_EQ(w[k] & ~(wires.bclk | wires.data | wires.ws), 0u);
        const bool clockFell = (w[k - 1] & wires.bclk) && !(w[k] & wires.bclk);
        if ((w[k] ^ w[k - 1]) & (wires.data | wires.ws)) {
            ASSERT_TRUE(clockFell) << "at sample " << k;
        }
        if ((w[k] ^ w[k - 1]) & wires.ws) wsChanges.push_back(rising.size());
        if (!(w[k - 1] & wires.bclk) && (w[k] & wires.bclk))
            rising.push_back({k, (w[k] & wires.ws) != 0, (w[k] & wires.data) != 0});
    }
    ASSERT_EQ(wsChanges.size(),
              2 * sent.size() + (f.leftJustified ? 0 : (f.bits == f.slotBits ? 1 : 0)));
    // Slots of slotBits clocks; the left slot's WS level.
    for (std::size_t s = 0; s + 1 < wsChanges.size(); ++s)
        EXPECT_EQ(wsChanges[s + 1] - wsChanges[s], f.slotBits);
    const unsigned delay = f.leftJustified ? 0 : 1;
    for (std::size_t n = 0; n < sent.size(); ++n) {
        for (int ch = 0; ch < 2; ++ch) {
            const std::size_t first = wsChanges[2 * n + ch] + delay;
            EXPECT_EQ(rising[wsChanges[2 * n + ch]].ws,
                      ch == 0 ? f.leftJustified : !f.leftJustified);
            std::uint32_t word = 0;
            for (unsigned b = 0; b < f.bits; ++b) {
                const unsigned weight = f.msbFirst ? f.bits - 1 - b : b;
                if (rising[first + b].data) word |= 1u << weight;
            }
            const I2sFrame& got = bus.frames()[n];
            EXPECT_EQ(word, ch == 0 ? got.left : got.right) << "frame " << n << " channel " << ch;
            EXPECT_EQ(word, ch == 0 ? sent[n].left : sent[n].right);
            EXPECT_EQ(wave.sampleAt(ch == 0 ? got.leftTime : got.rightTime),
                      rising[first + f.bits - 1].sample);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, I2sSim,
                         ::testing::Values(Case{"I2s16In32", {false, 16, 32, true}},
                                           Case{"I2s32In32", {false, 32, 32, true}},
                                           Case{"I2s24In24Lsb", {false, 24, 24, false}},
                                           Case{"LeftJustified16In32", {true, 16, 32, true}},
                                           Case{"LeftJustified32In32Lsb", {true, 32, 32, false}},
                                           Case{"LeftJustified8In8", {true, 8, 8, true}}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
