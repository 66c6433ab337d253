// Two bits of the live decoder's full-speed bit loop in one lookup, for the
// loop that follows a reading to its end without its bits
// (LiveDecoder::skimFullSpeed()): where the bit after next is read, the
// levels of the last bit taken, and how many bits were taken before an end
// of packet; and, with the bits' codes, for the loop that keeps them
// (kBitPairCodes). Each entry is two steps of kBitSteps (usb_bit_step.h), so
// the pair ends where the loop of single steps would.
//
// A bit reads its position's sample and the one after it, and the clock
// moves one to three samples a bit, so two bits read at most the five
// samples from the position on. Their line bits (0x30 of each byte), read as
// one little-endian word, are gathered into ten bits by one multiplication:
// the five products that place the samples side by side land on bits of
// their own, clear of those of the other products, so nothing carries into
// the index (see pairSamplesIndex()).
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "usb_bit_step.h"

namespace veltra::usb {

// The samples that two bits may read, from the position on.
inline constexpr std::uint32_t kPairStepSamples = 5;
// The most samples that one bit moves the clock (the first of a pair reads
// the second's position before the bounds of the loop are met again).
inline constexpr std::uint32_t kMostBitAdvance = kBitStepSamples + 1;

struct BitPairStep {
    // The levels of the last bit taken (as BitStep::level) in the index's
    // place: pairPrevIndex() of those levels.
    std::uint16_t prevIndex;
    // The samples to the position after the second bit, or, where the pair
    // ends the packet, to where its SE0 is measured (BitStep::advance).
    std::uint8_t advance;
    // Bits taken: 2, or 0 or 1 where the next one ends the packet.
    std::uint8_t codes;
};

inline constexpr unsigned kPairPrevShift = 10;

// The index's part for the levels of the bit before (line bits only).
constexpr unsigned pairPrevIndex(std::uint8_t prev) {
    return static_cast<unsigned>((prev & kBitStepLines) >> 4) << kPairPrevShift;
}

// The samples' part of the index from the eight bytes at the position, read
// little-endian: the lines of sample k (bits 8k + 4 and 8k + 5) times
// 2^(58 - 10k) land on bits 62 - 2k, so that the top ten bits hold the five
// samples, the first highest, and a shift alone takes them. The other
// products (sample k times 2^(58 - 10j), j != k) land on even bits
// 8k - 10j + 62, below 54 or past the word's end, two bits apart at least:
// none overlaps another or the index, so nothing carries into it.
constexpr unsigned pairSamplesIndex(std::uint64_t eightSamples) {
    constexpr std::uint64_t kFiveLines = 0x30'3030'3030;
    constexpr std::uint64_t kGather = (std::uint64_t{1} << 58) | (std::uint64_t{1} << 48) |
                                      (std::uint64_t{1} << 38) | (std::uint64_t{1} << 28) |
                                      (std::uint64_t{1} << 18);
    return static_cast<unsigned>(((eightSamples & kFiveLines) * kGather) >> 54);
}

// The eight samples from w on as pairSamplesIndex() reads them.
inline std::uint64_t loadEightSamples(const std::uint8_t* w) {
    std::uint64_t v = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&v, w, sizeof v);
    } else {
        for (unsigned k = 0; k < kPairStepSamples; ++k) v |= std::uint64_t{w[k]} << (8 * k);
    }
    return v;
}

// A table of pairs indexed as pairPrevIndex() | pairSamplesIndex(), for
// each lean (kBitSteps' first index): make(steps, w, before) gives the entry
// for the lean's single steps, the five samples w from the position on (as
// the loop reads them) and the levels of the bit before.
template <typename Entry, typename Make>
constexpr std::array<std::array<Entry, 4096>, 2> pairTable(Make make) {
    std::array<std::array<Entry, 4096>, 2> table{};
    for (unsigned early = 0; early < 2; ++early) {
        const BitStep* steps = kBitSteps[early].data();
        for (unsigned prev = 0; prev < 4; ++prev) {
            const auto before = static_cast<std::uint8_t>(prev << 4);
            for (unsigned samples = 0; samples < 1024; ++samples) {
                std::uint8_t w[8] = {};
                std::uint64_t eight = 0;
                for (unsigned k = 0; k < kPairStepSamples; ++k) {
                    w[k] = static_cast<std::uint8_t>((samples >> (2 * k) & 3) << 4);
                    eight |= std::uint64_t{w[k]} << (8 * k);
                }
                table[early][pairPrevIndex(before) | pairSamplesIndex(eight)] =
                    make(steps, w, before);
            }
        }
    }
    return table;
}

inline constexpr auto kBitPairSteps =
    pairTable<BitPairStep>([](const BitStep* steps, const std::uint8_t* w, std::uint8_t before) {
        BitPairStep pair{static_cast<std::uint16_t>(pairPrevIndex(before)), 0, 0};
        const BitStep first = steps[bitStepIndex(w[0], w[1], before)];
        if (first.level == 0) {
            pair.advance = first.advance;
        } else {
            const std::uint32_t p = first.advance;
            const BitStep second = steps[bitStepIndex(w[p], w[p + 1], first.level)];
            pair.advance = static_cast<std::uint8_t>(p + second.advance);
            pair.codes = second.level == 0 ? 1 : 2;
            pair.prevIndex = static_cast<std::uint16_t>(
                pairPrevIndex(second.level == 0 ? first.level : second.level));
        }
        return pair;
    });

// Two bits of the loop that keeps its bits (LiveDecoder::recoverFullSpeed())
// in one lookup, indexed as kBitPairSteps: where the bit after next is read,
// the levels of the last bit taken, how many bits were taken, and their
// codes and whether the clock slipped on them, as two steps of kBitSteps.
struct BitPairCodes {
    // As BitPairStep::advance.
    std::uint8_t advance;
    // The levels of the last bit taken (as BitStep::level).
    std::uint8_t level;
    // Bits taken: 2, or 0 or 1 where the next one ends the packet.
    std::uint8_t taken;
    // The codes of the bits taken (the first in bits 0-1, the second in
    // bits 2-3), and kPairSlipped where the change of either lay off the grid.
    std::uint8_t codes;
};

inline constexpr std::uint8_t kPairSlipped = 0x10;

inline constexpr auto kBitPairCodes =
    pairTable<BitPairCodes>([](const BitStep* steps, const std::uint8_t* w, std::uint8_t before) {
        BitPairCodes pair{0, before, 0, 0};
        const BitStep first = steps[bitStepIndex(w[0], w[1], before)];
        pair.advance = first.advance;
        if (first.level != 0) {
            pair.level = first.level;
            pair.taken = 1;
            pair.codes = static_cast<std::uint8_t>(first.code | (first.slipped ? kPairSlipped : 0));
            const std::uint32_t p = first.advance;
            const BitStep second = steps[bitStepIndex(w[p], w[p + 1], first.level)];
            pair.advance = static_cast<std::uint8_t>(p + second.advance);
            if (second.level != 0) {
                pair.level = second.level;
                pair.taken = 2;
                pair.codes = static_cast<std::uint8_t>(pair.codes | second.code << 2 |
                                                       (second.slipped ? kPairSlipped : 0));
            }
        }
        return pair;
    });

}  // namespace veltra::usb
