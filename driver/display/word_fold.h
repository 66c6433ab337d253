// The inner loops of the display scaling: OR and AND of a run of words, and
// the smallest and largest value of one byte lane over a run of words. A
// whole-buffer view reads every sample once per redraw, so these run at
// memory speed: 16-byte vectors where the machine has them, with several
// independent accumulators.
#pragma once

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veltra::display {

struct WordLevels {
    std::uint32_t orBits = 0;
    std::uint32_t andBits = ~0u;
};

inline WordLevels orAndWords(const std::uint32_t* p, std::int64_t n) {
    WordLevels v;
    std::int64_t i = 0;
#if defined(__SSE2__)
    if (n >= 16) {
        __m128i o0 = _mm_setzero_si128(), o1 = o0, o2 = o0, o3 = o0;
        __m128i a0 = _mm_set1_epi32(-1), a1 = a0, a2 = a0, a3 = a0;
        for (; i + 16 <= n; i += 16) {
            const auto* q = reinterpret_cast<const __m128i*>(p + i);
            const __m128i x0 = _mm_loadu_si128(q), x1 = _mm_loadu_si128(q + 1);
            const __m128i x2 = _mm_loadu_si128(q + 2), x3 = _mm_loadu_si128(q + 3);
            o0 = _mm_or_si128(o0, x0);
            a0 = _mm_and_si128(a0, x0);
            o1 = _mm_or_si128(o1, x1);
            a1 = _mm_and_si128(a1, x1);
            o2 = _mm_or_si128(o2, x2);
            a2 = _mm_and_si128(a2, x2);
            o3 = _mm_or_si128(o3, x3);
            a3 = _mm_and_si128(a3, x3);
        }
        alignas(16) std::uint32_t o[4], a[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(o),
                        _mm_or_si128(_mm_or_si128(o0, o1), _mm_or_si128(o2, o3)));
        _mm_store_si128(reinterpret_cast<__m128i*>(a),
                        _mm_and_si128(_mm_and_si128(a0, a1), _mm_and_si128(a2, a3)));
        for (int k = 0; k < 4; ++k) {
            v.orBits |= o[k];
            v.andBits &= a[k];
        }
    }
#endif
    for (; i < n; ++i) {
        v.orBits |= p[i];
        v.andBits &= p[i];
    }
    return v;
}

struct ByteRange {
    std::uint32_t lo = 0xFF;
    std::uint32_t hi = 0;
};

// Smallest and largest of bits shift to shift + 7 (shift a multiple of 8)
// over n words, n > 0.
inline ByteRange byteRange(const std::uint32_t* p, std::int64_t n, unsigned shift) {
    ByteRange r;
    std::int64_t i = 0;
#if defined(__SSE2__)
    if (n >= 8) {
        // Every byte of the words takes part; the lane of interest is picked
        // out at the end.
        __m128i lo0 = _mm_set1_epi8(-1), lo1 = lo0, hi0 = _mm_setzero_si128(), hi1 = hi0;
        for (; i + 8 <= n; i += 8) {
            const auto* q = reinterpret_cast<const __m128i*>(p + i);
            const __m128i x0 = _mm_loadu_si128(q), x1 = _mm_loadu_si128(q + 1);
            lo0 = _mm_min_epu8(lo0, x0);
            hi0 = _mm_max_epu8(hi0, x0);
            lo1 = _mm_min_epu8(lo1, x1);
            hi1 = _mm_max_epu8(hi1, x1);
        }
        alignas(16) std::uint8_t lo[16], hi[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(lo), _mm_min_epu8(lo0, lo1));
        _mm_store_si128(reinterpret_cast<__m128i*>(hi), _mm_max_epu8(hi0, hi1));
        // Bytes are little-endian within each word.
        for (unsigned b = shift / 8; b < 16; b += 4) {
            r.lo = std::min<std::uint32_t>(r.lo, lo[b]);
            r.hi = std::max<std::uint32_t>(r.hi, hi[b]);
        }
    }
#endif
    for (; i < n; ++i) {
        const std::uint32_t v = p[i] >> shift & 0xFFu;
        r.lo = std::min(r.lo, v);
        r.hi = std::max(r.hi, v);
    }
    return r;
}

}  // namespace veltra::display
