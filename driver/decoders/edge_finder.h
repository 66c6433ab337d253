// The next sample where some channels change: the search that lets a decoder
// go from edge to edge instead of from sample to sample.
//
// Bus lines are quiet most of the time (an I2C line changes a few times per
// bit, a CAN line at most once a bit, idle stretches not at all), so a decoder
// that skips the quiet samples spends its time on the edges only. The search
// compares blocks of samples at once; the compiler turns the inner loop into
// vector code.
#pragma once

#include <cstdint>

namespace veltra::decode {

// First index k in [from, end) whose bits under mask differ from levels
// (levels holds bits under mask only), or end when there is none.
inline std::uint32_t NextChange(const std::uint32_t* samples, std::uint32_t from, std::uint32_t end,
                                std::uint32_t mask, std::uint32_t levels) {
    constexpr std::uint32_t kBlock = 16;
    std::uint32_t i = from;
    while (i < end && end - i >= kBlock) {
        std::uint32_t differ = 0;
        for (std::uint32_t k = 0; k < kBlock; ++k) differ |= (samples[i + k] & mask) ^ levels;
        if (differ) break;
        i += kBlock;
    }
    for (; i < end; ++i)
        if ((samples[i] & mask) != levels) return i;
    return end;
}

// First index k in [from, end) where the bit of channel is at level (0 or 1),
// or end when there is none.
inline std::uint32_t NextLevel(const std::uint32_t* samples, std::uint32_t from, std::uint32_t end,
                               std::uint32_t channelBit, bool high) {
    return NextChange(samples, from, end, channelBit, high ? 0u : channelBit);
}

}  // namespace veltra::decode
