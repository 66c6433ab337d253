// The live decoder's window of pod samples as the lines that the shared
// packet layer reads (PacketReader, EndOfPacketSearch, nextRest in
// usb_packet_reader.h): sample i's levels, and the helpers that look at
// sixteen samples at a time where a sample at a time would cost a branch
// each.
#pragma once

#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veltra::usb {
// Internal to each file that includes it: the shared reader's templates
// that the decoder instantiates with these lines are then the decoder's
// own, which the compiler inlines and specialises as it would code of that
// file alone (with lines of external linkage, much of it stays in calls).
namespace {

// The lines of the window's samples for the second reading: D+ and D- of
// sample i, and the first sample from i on whose lines differ from levels,
// sixteen samples at a time where it can (a packet's runs are short, and a
// branch a sample costs more than the reading itself).
struct WindowLines {
    // D+ (0x10) and D- (0x20) of a sample.
    static constexpr std::uint8_t kLines = 0x30;

    const std::uint8_t* w;
    unsigned operator()(std::uint32_t i) const { return static_cast<unsigned>(w[i] >> 4 & 3u); }
#if defined(__SSE2__)
    // The line bits (kLines) of samples k .. k + 15.
    __m128i sixteen(std::uint32_t k) const {
        return _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w + k)),
                             _mm_set1_epi8(static_cast<char>(kLines)));
    }
#endif
    std::uint32_t skip(std::uint32_t i, unsigned levels, std::uint32_t limit) const {
#if defined(__SSE2__)
        const __m128i want = _mm_set1_epi8(static_cast<char>(levels << 4));
        for (; i + 16 <= limit; i += 16) {
            const auto same =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(sixteen(i), want)));
            if (same != 0xFFFFu) return i + static_cast<std::uint32_t>(std::countr_one(same));
        }
#endif
        while (i < limit && (*this)(i) == levels) ++i;
        return i;
    }
#if defined(__SSE2__)
    // Bit k set where sample i + k shows levels, for the sixteen samples from
    // i (the caller keeps them within its limit).
    unsigned levelMask(std::uint32_t i, unsigned levels) const {
        const __m128i want = _mm_set1_epi8(static_cast<char>(levels << 4));
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(sixteen(i), want)));
    }
    // D+ and D- of the sixteen samples from i: bit k of plus, of minus,
    // sample i + k's.
    struct LineBits {
        std::uint32_t plus, minus;
    };
    LineBits lineBits(std::uint32_t i) const {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + i));
        return {static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_slli_epi16(v, 3))),
                static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_slli_epi16(v, 2)))};
    }
    // The same for the 64 samples from i.
    void lineMasks(std::uint32_t i, std::uint64_t& plus, std::uint64_t& minus) const {
        // Written out four times: as a loop it was kept one (a count and
        // a shift a round).
        auto masks = [&](unsigned q, std::uint64_t& p, std::uint64_t& m) {
            const LineBits b = lineBits(i + 16 * q);
            p = b.plus;
            m = b.minus;
        };
        std::uint64_t p0, m0, p1, m1, p2, m2, p3, m3;
        masks(0, p0, m0);
        masks(1, p1, m1);
        masks(2, p2, m2);
        masks(3, p3, m3);
        plus = p0 | p1 << 16 | p2 << 32 | p3 << 48;
        minus = m0 | m1 << 16 | m2 << 32 | m3 << 48;
    }
    // Bits k set where sample i + k shows level 1, level 2 and SE0, for the
    // 32 samples from i (the caller keeps them within its limit).
    struct LevelMasks {
        std::uint32_t one, two, se0;
    };
    LevelMasks levelMasks(std::uint32_t i) const {
        const LineBits low = lineBits(i), high = lineBits(i + 16);
        const std::uint32_t plus = low.plus | high.plus << 16;
        const std::uint32_t minus = low.minus | high.minus << 16;
        return {plus & ~minus, minus & ~plus, ~(plus | minus)};
    }
    // The same for the 64 samples from i: a packet's stretches are walked
    // this many at a time.
    struct LevelMasks64 {
        std::uint64_t one, two, se0;
    };
    LevelMasks64 levelMasks64(std::uint32_t i) const {
        std::uint64_t plus, minus;
        lineMasks(i, plus, minus);
        return {plus & ~minus, minus & ~plus, ~(plus | minus)};
    }
#endif
    // nextRest() sixteen samples at a time: the first rest from i on (two
    // samples of SE0, or `rest` samples of the same J or K). True with i
    // then the sample that nextRest returns for it (the SE0's first, the
    // last of the J or K) and level its levels; false where the samples
    // left are too few to tell, with i the first of them, from which
    // nextRest looks on sample by sample.
    bool restFrom(std::uint32_t& i, std::uint32_t limit, std::uint32_t rest,
                  unsigned& level) const {
#if defined(__SSE2__)
        if (rest < 2 || rest > 16) return false;
        const __m128i mask = _mm_set1_epi8(static_cast<char>(kLines));
        const __m128i zero = _mm_setzero_si128();
        for (; i + 15 + rest <= limit; i += 16) {
            const __m128i v = sixteen(i);
            const __m128i next = sixteen(i + 1);
            const auto se0 = static_cast<unsigned>(_mm_movemask_epi8(
                _mm_and_si128(_mm_cmpeq_epi8(v, zero), _mm_cmpeq_epi8(next, zero))));
            // J or K: neither SE0 nor SE1.
            __m128i held =
                _mm_andnot_si128(_mm_or_si128(_mm_cmpeq_epi8(v, zero), _mm_cmpeq_epi8(v, mask)),
                                 _mm_cmpeq_epi8(v, next));
            for (std::uint32_t d = 2; d < rest; ++d)
                held = _mm_and_si128(held, _mm_cmpeq_epi8(v, sixteen(i + d)));
            const unsigned found = se0 | static_cast<unsigned>(_mm_movemask_epi8(held));
            if (found) {
                // The first rest to begin is the first to end: the SE0's at
                // its second sample, the J or K's only later.
                i += static_cast<std::uint32_t>(std::countr_zero(found));
                if (se0 & (found & (0u - found))) {
                    level = 0;
                } else {
                    level = (*this)(i);
                    i += rest - 1;
                }
                return true;
            }
        }
#endif
        (void)limit;
        (void)rest;
        (void)level;
        return false;
    }
    // Whether the n samples from a show the lines of the n from b, sixteen
    // at a time (the last sixteen may overlap those before).
    bool sameLines(std::uint32_t a, std::uint32_t b, std::uint32_t n) const {
        std::uint32_t k = 0;
#if defined(__SSE2__)
        auto same = [&](std::uint32_t at) {
            const __m128i d =
                _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w + a + at)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + b + at)));
            return _mm_movemask_epi8(
                       _mm_cmpeq_epi8(_mm_and_si128(d, _mm_set1_epi8(static_cast<char>(kLines))),
                                      _mm_setzero_si128())) == 0xFFFF;
        };
        // The sixteen before the last sixteen, then the last sixteen: the
        // loop keeps one count, which the decoder's loop, into which this
        // is inlined, has a register for.
        if (n >= 16) {
            const std::uint32_t last = n - 16;
            for (; k < last; k += 16)
                if (!same(k)) return false;
            return same(last);
        }
#endif
        for (; k < n; ++k)
            if (((w[a + k] ^ w[b + k]) & kLines) != 0) return false;
        return true;
    }
    // The first of two samples of SE0 in a row from `from`, sixteen at a
    // time; end - 1 when none begins before it.
    std::uint32_t findSe0Pair(std::uint32_t from, std::uint32_t end) const {
        std::uint32_t i = from;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        for (; i + 17 <= end; i += 16) {
            const __m128i a = _mm_cmpeq_epi8(sixteen(i), zero);
            const __m128i b = _mm_cmpeq_epi8(sixteen(i + 1), zero);
            const auto both = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(a, b)));
            if (both) return i + static_cast<std::uint32_t>(std::countr_zero(both));
        }
#endif
        for (; i + 1 < end; ++i)
            if (((w[i] | w[i + 1]) & kLines) == 0) return i;
        return end > from ? end - 1 : from;
    }
};

}  // namespace
}  // namespace veltra::usb
