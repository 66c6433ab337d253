// The live decoder's table of bit steps against the rules it is built from:
// bitLevels() for the bit, and the shared BitClock, stepped as any decoder
// steps it, for where the next bit is read and whether the lines slipped.
#include "usb_bit_step.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "usb_bit_clock.h"
#include "usb_packet.h"

namespace veltra::usb {
namespace {

TEST(UsbBitStep, EveryEntryStepsAsTheBitClock) {
    constexpr std::uint32_t kAt = 6;  // a position with room before and after
    for (const ClockLean lean : {ClockLean::Late, ClockLean::Early}) {
        const bool early = lean == ClockLean::Early;
        for (unsigned s0 = 0; s0 < 4; ++s0) {
            for (unsigned s1 = 0; s1 < 4; ++s1) {
                for (unsigned prev = 0; prev < 4; ++prev) {
                    SCOPED_TRACE(testing::Message() << "early " << early << " samples " << s0 << s1
                                                    << " before " << prev);
                    std::uint8_t w[16] = {};
                    w[kAt] = static_cast<std::uint8_t>(s0 << 4);
                    w[kAt + 1] = static_cast<std::uint8_t>(s1 << 4);
                    const auto before = static_cast<std::uint8_t>(prev << 4);
                    std::uint32_t at = 0, edgeAt = 0;
                    const std::uint8_t level = bitLevels(w, kAt, before, early, at, edgeAt);
                    const BitStep step =
                        kBitSteps[early ? 1 : 0][bitStepIndex(w[kAt], w[kAt + 1], before)];
                    ASSERT_EQ(step.level, level);
                    if (level == 0) {
                        EXPECT_EQ(kAt + step.advance, at);
                        continue;
                    }
                    const std::uint8_t code =
                        level == 0x30 ? kCodeSe1
                                      : (((level ^ before) & 0x10) ? kCodeChange : kCodeSame);
                    EXPECT_EQ(step.code, code);
                    BitClock clock(2.0, lean);
                    clock.start(kAt);
                    clock.advance(code == kCodeChange ? edgeAt : BitClock::kNoChange);
                    EXPECT_EQ(kAt + step.advance, clock.position());
                    EXPECT_EQ(step.slipped != 0, clock.otherLeanMayDiffer());
                }
            }
        }
    }
}

}  // namespace
}  // namespace veltra::usb
