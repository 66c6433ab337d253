/*
 * Checks the simulated waveform's sampling: levels set between time advances land on rounded
 * sample positions, and taking the words hands them over while time keeps running.
 */
#include "sim/waveform.h"

#include <gtest/gtest.h>

namespace {

using veltra::sim::Waveform;

TEST(Waveform, EdgesLandOnTheRoundedSample) {
    // 12 Mbit/s at 16 MHz: one bit is 4/3 samples.
    Waveform w(16e6, 0);
    const double bit = 1.0 / 12e6;
    for (int i = 0; i < 6; ++i) {
        w.set(0x10, i % 2 == 0);
        w.advance(bit);
    }
    const auto& s = w.words();
    // Six bits of 4/3 samples each span exactly 8 samples.
    ASSERT_EQ(s.size(), 8u);
    // Changes at 0, 4/3, 8/3, 4, 16/3 and 20/3 samples.
    const std::uint32_t expect[8] = {0x10, 0x10, 0, 0x10, 0, 0, 0x10, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(s[i], expect[i]) << "sample " << i;
}

TEST(Waveform, TakeWordsKeepsTimeGoing) {
    Waveform w(1e6, 0x08);
    w.advance(10e-6);
    EXPECT_EQ(w.takeWords().size(), 10u);
    w.set(0x08, false);
    w.advance(5e-6);
    const auto rest = w.takeWords();
    ASSERT_EQ(rest.size(), 5u);
    // The level was cleared before advancing, so the first new sample is 0.
    EXPECT_EQ(rest[0], 0u);
    EXPECT_EQ(w.podBytes().size(), 0u);
}

}  // namespace
