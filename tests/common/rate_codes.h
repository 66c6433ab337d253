// The RateCodes that the tests start and time with, pinned by value rather
// than taken from the table under test (the one copy of the table's rows in
// the tests): the nine codes with their rates, and codes that are no rate at
// all (250 is what a code / 10 MHz formula would take for 25 MHz).
#pragma once

#include <cstdint>

namespace veltra::test {

struct PinnedRate {
    std::uint32_t code;
    double hz;
};

inline constexpr PinnedRate kPinnedRates[] = {{17, 1e6},   {27, 2e6},   {37, 3e6},
                                              {47, 4e6},   {67, 6e6},   {87, 8e6},
                                              {127, 12e6}, {167, 16e6}, {247, 24e6}};

// The pinned rate of a code; 0 for a code that is no rate.
constexpr double pinnedHz(std::uint32_t code) {
    for (const PinnedRate& r : kPinnedRates)
        if (r.code == code) return r.hz;
    return 0;
}

inline constexpr std::uint32_t kNoRateCodes[] = {0, 16, 18, 100, 250, 0xFFFFFFFFu};

// What a start samples a code outside the table at, and what the generator
// plays it at.
inline constexpr double kFallbackSamplingHz = 24e6;
inline constexpr double kFallbackGeneratorHz = 16e6;

// The rate a start samples a code at.
constexpr double samplingHz(std::uint32_t code) {
    return pinnedHz(code) != 0 ? pinnedHz(code) : kFallbackSamplingHz;
}

}  // namespace veltra::test
