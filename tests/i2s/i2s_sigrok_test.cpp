// The I2S synthesiser's waveforms checked by an independent I2S decoder
// (sigrok's, which reads standard I2S timing: SCK on channel 3, SD on 4, WS
// on 6). It reports each slot as one value as wide as the slot, the word in
// its top bits, so the words sent MSB first are the values shifted down by
// the padding. Full-slot words, whose last bit follows the WS change, are
// among the cases.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../common/sigrok.h"
#include "sim/i2s.h"

namespace {

using veltra::sim::I2sBus;
using veltra::sim::I2sFormat;
using veltra::sim::I2sFrame;

struct Case {
    unsigned bits;
    unsigned slotBits;
};

class I2SSigrok : public ::testing::TestWithParam<Case> {};

TEST_P(I2SSigrok, RandomFramesAreValidI2s) {
    if (!veltra::test::haveSigrok()) GTEST_SKIP() << "sigrok-cli is not installed";
    const Case c = GetParam();
    const I2sFormat f{false, c.bits, c.slotBits, true};
    std::mt19937 rng(c.bits * 64 + c.slotBits);
    veltra::sim::Waveform wave(24e6);
    I2sBus bus(wave, 1.536e6, f);
    bus.idle(2e-6);
    const auto frames = veltra::sim::randomI2sFrames(rng, 40, c.bits);
    for (const I2sFrame& fr : frames) bus.frame(fr.left, fr.right);
    bus.finish();
    bus.idle(4 * bus.period());

    std::vector<std::string> got;
    for (const std::string& line : veltra::test::sigrokAnnotations(
             wave.podBytes(), 24e6, "-P i2s:sck=3:sd=4:ws=6 -A i2s=left:right", "i2s_sigrok"))
        got.push_back(line);
    // sigrok needs one whole frame to learn the slot width and reports a
    // slot when the next WS change ends it: the first and the last slots
    // are not reported.
    std::vector<std::string> want;
    const unsigned pad = c.slotBits - c.bits;
    auto value = [&](std::uint32_t w) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%08x",
                      static_cast<unsigned>((static_cast<std::uint64_t>(w) << pad)));
        return std::string(buf);
    };
    for (const I2sFrame& fr : frames) {
        want.push_back("Left channel: " + value(fr.left));
        want.push_back("Right channel: " + value(fr.right));
    }
    ASSERT_GE(got.size(), want.size() - 4);
    // Find where sigrok's reports begin among the slots sent.
    std::size_t first = 0;
    while (first < 4 && !std::equal(got.begin(), got.begin() + 8, want.begin() + first)) ++first;
    ASSERT_LT(first, 4u) << (got.empty() ? "" : got.front());
    const std::size_t n = want.size() - first - 1;
    ASSERT_GE(got.size(), n);
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(got[i], want[first + i]) << "slot " << first + i;
}

INSTANTIATE_TEST_SUITE_P(Formats, I2SSigrok,
                         ::testing::Values(Case{16, 32}, Case{16, 16}, Case{24, 32}, Case{32, 32},
                                           Case{8, 8}, Case{8, 16}),
                         [](const auto& p) {
                             return std::to_string(p.param.bits) + "In" +
                                    std::to_string(p.param.slotBits);
                         });

}  // namespace
