// Sixty-four pod samples as one bit mask per wire: bit k of a mask is the
// wire's level in sample k. The clocked decoder finds its edges and bits in
// these, a whole run of samples at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veltra::extractor {

inline constexpr std::size_t kMaskSamples = 64;

// The levels of sample bit `bit` (0 to 7) in samples[0..63].
class LineMask {
  public:
    explicit LineMask(int bit) : bit_(bit) {}

    std::uint64_t of(const std::uint8_t* samples) const {
#if defined(__SSE2__)
        // Shifted so that the wire's bit is the top bit of its byte, which
        // movemask collects (the 16-bit shift leaves each byte's own bit in
        // its top place).
        const __m128i shift = _mm_cvtsi32_si128(7 - bit_);
        std::uint64_t mask = 0;
        for (int q = 0; q < 4; ++q) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + 16 * q));
            const auto bits =
                static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_sll_epi16(v, shift)));
            mask |= static_cast<std::uint64_t>(bits) << (16 * q);
        }
        return mask;
#else
        return portable(samples);
#endif
    }

    // The same without vector instructions: the wire's bit of eight samples,
    // one to a byte, gathered into one byte by a multiply.
    std::uint64_t portable(const std::uint8_t* samples) const {
        std::uint64_t mask = 0;
        for (int q = 0; q < 8; ++q) {
            std::uint64_t w;
            std::memcpy(&w, samples + 8 * q, 8);
            const std::uint64_t levels = (w >> bit_) & 0x0101010101010101ull;
            mask |= ((levels * 0x0102040810204080ull) >> 56) << (8 * q);
        }
        return mask;
    }

  private:
    int bit_;
};

// Bits below n (n from 0 to 64).
inline std::uint64_t lowBits(unsigned n) {
    return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
}

}  // namespace veltra::extractor
