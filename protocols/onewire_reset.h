// When a low of the 1-Wire line is a reset pulse: the one rule of the offline
// decoder and the live plug-in. Header only, standard library only, so that
// both can compile it.
//
// Most masters hold a reset low for just the standard's minimum, 480 us. A
// sampled low of that length spans 480e-6 * rate samples or one more, and a
// master whose clock runs a little fast makes it shorter still, so a test of
// "longer than 480 us" misses the commonest reset and every transaction after
// it (the decoders once took rate / 2083 samples, 1,920 at 4 MHz, which a
// 480 us low of 1,920 or 1,921 samples does not exceed). A reset is therefore
// any low of at least 456 us, the minimum less 5 %. Nothing else on a
// standard-speed bus comes near that: a presence pulse lasts at most 240 us
// and the longest slot low (a write 0, or a device's 0) at most 120 us.
#pragma once

#include <cstdint>

namespace veltra::onewire {

// The standard's shortest reset low, and the shortest that the decoders take
// for one.
inline constexpr std::uint32_t kMinResetMicroseconds = 480;
inline constexpr std::uint32_t kAcceptedResetMicroseconds =
    kMinResetMicroseconds - kMinResetMicroseconds / 20;
static_assert(kAcceptedResetMicroseconds == 456);

// The fewest low samples that make a reset at a rate in Hz: a low of at least
// 456 us spans at least this many samples at any phase of the sample clock.
constexpr std::uint32_t ResetLowSamples(std::uint32_t rateHz) {
    return static_cast<std::uint32_t>(std::uint64_t{rateHz} * kAcceptedResetMicroseconds /
                                      1'000'000);
}

// The decoders count a low's samples after the sample of its falling edge and
// take it for a reset when that count exceeds this threshold: a low of
// ResetLowSamples samples or more.
constexpr std::uint32_t ResetCountThreshold(std::uint32_t rateHz) {
    const std::uint32_t samples = ResetLowSamples(rateHz);
    return samples > 2 ? samples - 2 : 0;
}

}  // namespace veltra::onewire
