// 1-Wire timings that the offline decoder's fixed thresholds read.
#pragma once

#include <algorithm>
#include <random>

#include "sim/onewire.h"

namespace veltra::test {

// Durations from the standard's ranges, narrowed where the decoder reads a
// fixed threshold: write-0 lows and a device's 0 below the 80 us presence
// threshold, presence pulses above it, and the bit levels settled a sample
// period or more away from the 15 us read point. Resets take the whole range
// from the standard's shortest, 480 us.
inline sim::OneWireTiming readableOneWireTiming(std::mt19937& rng) {
    auto draw = [&](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(rng);
    };
    sim::OneWireTiming t;
    t.resetLow = draw(480, 960);
    t.presenceWait = draw(15.5, 59.5);
    t.presenceLow = draw(90, 240);
    t.resetHigh = std::max(draw(481, 600), t.presenceWait + t.presenceLow + 10);
    t.write0Low = draw(60, 75);
    t.write1Low = draw(1, 13);
    t.readLow = draw(1, 5);
    t.readZeroHold = draw(17, 60);
    t.slot = draw(80, 120);
    t.recovery = draw(2, 10);
    return t;
}

}  // namespace veltra::test
