// The tables of two bit steps a lookup against two lookups of the table of
// single steps, for every five samples and levels before, read from a window
// whose other sample bits and following samples are set: a pair must end
// where two single steps end, with as many bits, the same last levels, and
// (where it keeps them) the same codes and slip.
#include "usb_bit_pair_step.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "usb_bit_step.h"

namespace veltra::usb {
namespace {

TEST(UsbBitPairStep, EveryPairStepsAsTwoSingleSteps) {
    for (unsigned early = 0; early < 2; ++early) {
        for (unsigned prev = 1; prev < 4; ++prev) {
            const auto before = static_cast<std::uint8_t>(prev << 4);
            for (unsigned samples = 0; samples < 1024; ++samples) {
                // Bits outside the lines set, and the samples after the five
                // hold lines of their own: the index must read neither.
                std::uint8_t w[8] = {0xcf, 0xcf, 0xcf, 0xcf, 0xcf, 0xff, 0xff, 0xff};
                for (unsigned k = 0; k < kPairStepSamples; ++k)
                    w[k] = static_cast<std::uint8_t>(w[k] | (samples >> (2 * k) & 3) << 4);
                SCOPED_TRACE(testing::Message() << "early " << early << " before " << prev
                                                << " samples " << std::hex << samples);
                std::uint32_t p = 0;
                std::uint8_t level = before;
                unsigned codes = 0;
                std::uint8_t stepCodes[2] = {};
                bool slipped = false;
                for (; codes < 2; ++codes) {
                    const BitStep step = kBitSteps[early][bitStepIndex(w[p], w[p + 1], level)];
                    p += step.advance;
                    if (step.level == 0) break;
                    level = step.level;
                    stepCodes[codes] = step.code;
                    slipped |= step.slipped != 0;
                }
                const unsigned index =
                    pairPrevIndex(before) | pairSamplesIndex(loadEightSamples(w));
                const BitPairStep pair = kBitPairSteps[early][index];
                EXPECT_EQ(pair.codes, codes);
                EXPECT_EQ(pair.advance, p);
                EXPECT_EQ(pair.prevIndex, pairPrevIndex(level));
                // The same two steps with their codes, for the loop that
                // keeps them.
                const BitPairCodes withCodes = kBitPairCodes[early][index];
                EXPECT_EQ(withCodes.taken, codes);
                EXPECT_EQ(withCodes.advance, p);
                EXPECT_EQ(withCodes.level, level);
                EXPECT_EQ(withCodes.codes & 3u, codes > 0 ? stepCodes[0] : 0u);
                EXPECT_EQ(withCodes.codes >> 2 & 3u, codes > 1 ? stepCodes[1] : 0u);
                EXPECT_EQ((withCodes.codes & kPairSlipped) != 0, slipped);
            }
        }
    }
}

}  // namespace
}  // namespace veltra::usb
