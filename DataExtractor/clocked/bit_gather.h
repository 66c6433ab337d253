// Gathering the bits of a word that a mask selects, and finding a mask's
// n-th set bit: one instruction each (pext, pdep) on processors with BMI2,
// a loop over the mask's bits elsewhere. The choice is made once, when the
// object is made.
#pragma once

#include <bit>
#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VELTRA_X86_BMI2_ASM 1
#else
#define VELTRA_X86_BMI2_ASM 0
#endif

namespace veltra::extractor {

class BitGather {
  public:
    BitGather() : bmi2_(hasBmi2()) {}
    // With the loops even where the instructions exist (for tests).
    struct Portable {};
    explicit BitGather(Portable) : bmi2_(false) {}

    bool usesBmi2() const { return bmi2_; }

    // The bits of value at the set bits of mask, packed from bit 0 in the
    // mask's order.
    std::uint64_t extract(std::uint64_t value, std::uint64_t mask) const {
#if VELTRA_X86_BMI2_ASM
        if (bmi2_) {
            std::uint64_t out;
            asm("pextq %2, %1, %0" : "=r"(out) : "r"(value), "rm"(mask));
            return out;
        }
#endif
        std::uint64_t out = 0;
        for (unsigned k = 0; mask != 0; mask &= mask - 1, ++k)
            out |= ((value >> std::countr_zero(mask)) & 1) << k;
        return out;
    }

    // The position of set bit n (from 0) of mask, which has more than n.
    unsigned nthSetBit(std::uint64_t mask, unsigned n) const {
#if VELTRA_X86_BMI2_ASM
        if (bmi2_) {
            std::uint64_t bit;
            asm("pdepq %2, %1, %0" : "=r"(bit) : "r"(std::uint64_t{1} << n), "rm"(mask));
            return static_cast<unsigned>(std::countr_zero(bit));
        }
#endif
        for (; n > 0; --n) mask &= mask - 1;
        return static_cast<unsigned>(std::countr_zero(mask));
    }

  private:
    static bool hasBmi2() {
#if VELTRA_X86_BMI2_ASM
        __builtin_cpu_init();  // made before main runs, perhaps before the library's own start-up
        return __builtin_cpu_supports("bmi2");
#else
        return false;
#endif
    }

    bool bmi2_;
};

}  // namespace veltra::extractor
