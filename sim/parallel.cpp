/*
 * Maps word values to and from the channels of a mask and drives them on a Waveform, with or
 * without a clock. hold and word both spread a value onto the lines, record it as gathered back
 * from those lines, and advance time. word uses clock_ and period_, which only the clocked
 * constructor sets.
 */
#include "sim/parallel.h"

#include <bit>

namespace veltra::sim {

ParallelBus::ParallelBus(Waveform& wave, std::uint32_t mask)
    : wave_(wave), mask_(mask), width_(static_cast<unsigned>(std::popcount(mask))) {
    wave_.set(mask_, false);
}

ParallelBus::ParallelBus(Waveform& wave, std::uint32_t mask, unsigned clockChannel, double clockHz,
                         bool rising)
    : ParallelBus(wave, mask) {
    clock_ = 1u << clockChannel;
    period_ = 1.0 / clockHz;
    rising_ = rising;
    wave_.set(clock_, !rising_);
}

std::uint32_t ParallelBus::spread(std::uint32_t value, std::uint32_t mask) {
    std::uint32_t out = 0;
    // m &= m - 1 clears the lowest set bit and m & -m isolates it, walking the mask's channels
    // upward: mask 0b1010 and value 0b10 give 0b1000.
    for (std::uint32_t m = mask; m != 0; m &= m - 1) {
        if (value & 1u) out |= m & -m;
        value >>= 1;
    }
    return out;
}

std::uint32_t ParallelBus::gather(std::uint32_t sample, std::uint32_t mask) {
    std::uint32_t out = 0;
    unsigned bit = 0;
    for (std::uint32_t m = mask; m != 0; m &= m - 1, ++bit)
        if (sample & (m & -m)) out |= 1u << bit;
    return out;
}

void ParallelBus::hold(std::uint32_t value, double seconds) {
    const std::uint32_t lines = spread(value, mask_);
    wave_.setBits(mask_, lines);
    // The recorded value is gathered back from the lines, so bits beyond the width are dropped:
    // width 2 and value 7 record 3.
    words_.push_back({gather(lines, mask_), wave_.now()});
    wave_.advance(seconds);
}

void ParallelBus::word(std::uint32_t value) {
    const std::uint32_t lines = spread(value, mask_);
    wave_.setBits(mask_, lines);
    wave_.advance(period_ / 2);
    // The sampling edge comes P/2 after the data change and is the time recorded for the word.
    wave_.set(clock_, rising_);
    words_.push_back({gather(lines, mask_), wave_.now()});
    wave_.advance(period_ / 2);
    wave_.set(clock_, !rising_);
}

std::vector<std::uint32_t> randomParallelWords(std::mt19937& rng, std::size_t count,
                                               unsigned width) {
    // Same mask as elsewhere, with 32 bits handled apart since shifting 1u by 32 is undefined.
    const std::uint32_t mask = width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1;
    std::vector<std::uint32_t> out(count);
    for (auto& w : out) w = static_cast<std::uint32_t>(rng()) & mask;
    return out;
}

}  // namespace veltra::sim
