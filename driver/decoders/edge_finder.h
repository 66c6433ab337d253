// The next sample where some channels change: the search that lets a decoder
// go from edge to edge instead of from sample to sample.
//
// Bus lines are quiet most of the time (an I2C line changes a few times per
// bit, a CAN line at most once a bit, idle stretches not at all), so a decoder
// that skips the quiet samples spends its time on the edges only. The search
// compares several samples at once (SSE2 where the target has it).
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace veltra::decode {

// First index k in [from, end) whose bits under mask differ from levels
// (levels holds bits under mask only), or end when there is none.
inline std::uint32_t NextChange(const std::uint32_t* samples, std::uint32_t from, std::uint32_t end,
                                std::uint32_t mask, std::uint32_t levels) {
    std::uint32_t i = from;
#if defined(__SSE2__)
    // Four samples a compare, sixteen a step; busy lines change every ten
    // or twenty samples, so a step rarely scans far past the edge. Long
    // quiet stretches run at the memory's speed: the hardware's own
    // prefetching falls behind on a long sequential scan, so each step asks
    // for the samples 4 KiB ahead (a hint: it never faults, also past the
    // end of the buffer).
    const __m128i m = _mm_set1_epi32(static_cast<int>(mask));
    const __m128i l = _mm_set1_epi32(static_cast<int>(levels));
    auto same4 = [&](std::uint32_t k) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + k));
        return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(a, m), l)));
    };
    while (i < end && end - i >= 16) {
        _mm_prefetch(
            reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(samples + i) + 4096),
            _MM_HINT_T0);
        const int same = same4(i) | same4(i + 4) << 4 | same4(i + 8) << 8 | same4(i + 12) << 12;
        if (same != 0xFFFF) return i + static_cast<std::uint32_t>(__builtin_ctz(~same & 0xFFFF));
        i += 16;
    }
#else
    constexpr std::uint32_t kBlock = 16;
    while (i < end && end - i >= kBlock) {
        std::uint32_t differ = 0;
        for (std::uint32_t k = 0; k < kBlock; ++k) differ |= (samples[i + k] & mask) ^ levels;
        if (differ) break;
        i += kBlock;
    }
#endif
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
