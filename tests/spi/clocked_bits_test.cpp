// The clocked decoder's bit work: the loops that stand in for pext and pdep
// agree with their definition, and with the instructions where the
// processor has them; a wire's mask of sixty-four samples is the same with
// and without vector instructions.
#include <gtest/gtest.h>

#include <random>

#include "bit_gather.h"
#include "line_masks.h"

namespace {

using veltra::extractor::BitGather;

std::uint64_t extractByDefinition(std::uint64_t value, std::uint64_t mask) {
    std::uint64_t out = 0;
    for (unsigned bit = 0, k = 0; bit < 64; ++bit)
        if ((mask >> bit) & 1) out |= ((value >> bit) & 1) << k++;
    return out;
}

unsigned nthByDefinition(std::uint64_t mask, unsigned n) {
    for (unsigned bit = 0;; ++bit)
        if (((mask >> bit) & 1) && n-- == 0) return bit;
}

TEST(BitGather, BothWaysMatchTheDefinition) {
    const BitGather portable{BitGather::Portable{}};
    const BitGather native;
    std::mt19937_64 rng(5);
    for (int i = 0; i < 20000; ++i) {
        const std::uint64_t value = rng();
        // Sparse, dense and full masks, and the edges of the word.
        std::uint64_t mask = rng();
        if (i % 3 == 0) mask &= rng();
        if (i % 5 == 0) mask |= rng();
        if (i % 7 == 0) mask = ~std::uint64_t{0};
        if (i % 11 == 0) mask = std::uint64_t{1} << (i % 64) | 1;
        if (mask == 0) continue;
        const std::uint64_t want = extractByDefinition(value, mask);
        ASSERT_EQ(portable.extract(value, mask), want) << std::hex << value << " " << mask;
        ASSERT_EQ(native.extract(value, mask), want) << std::hex << value << " " << mask;
        const unsigned n =
            static_cast<unsigned>(rng() % static_cast<unsigned>(__builtin_popcountll(mask)));
        ASSERT_EQ(portable.nthSetBit(mask, n), nthByDefinition(mask, n))
            << std::hex << mask << " " << n;
        ASSERT_EQ(native.nthSetBit(mask, n), nthByDefinition(mask, n))
            << std::hex << mask << " " << n;
    }
    EXPECT_EQ(portable.extract(~std::uint64_t{0}, 0), 0u);
}

TEST(LineMask, EveryWireOfEverySample) {
    std::mt19937 rng(9);
    std::uint8_t samples[veltra::extractor::kMaskSamples + 3];
    for (int round = 0; round < 200; ++round) {
        for (auto& s : samples) s = static_cast<std::uint8_t>(rng());
        const std::uint8_t* run = samples + round % 4;  // unaligned too
        for (int bit = 0; bit < 8; ++bit) {
            std::uint64_t want = 0;
            for (unsigned k = 0; k < veltra::extractor::kMaskSamples; ++k)
                want |= static_cast<std::uint64_t>((run[k] >> bit) & 1) << k;
            const veltra::extractor::LineMask mask(bit);
            ASSERT_EQ(mask.of(run), want) << bit;
            ASSERT_EQ(mask.portable(run), want) << bit;
        }
    }
}

}  // namespace
