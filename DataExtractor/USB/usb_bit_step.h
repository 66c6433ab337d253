// One bit of the live decoder's full-speed bit loop at two samples a bit
// (24 MHz): the levels the bit takes from its position and the sample after
// it (bitLevels), and the step of the bit clock (BitClock, usb_bit_clock.h)
// that follows, looked up for every position's two samples and the levels
// of the bit before (kBitSteps). Levels are sample bits 0x10 (D+) and 0x20
// (D-).
#pragma once

#include <array>
#include <cstdint>

#include "usb_bit_clock.h"
#include "usb_packet.h"

namespace veltra::usb {

inline constexpr std::uint8_t kBitStepLines = 0x30;
inline constexpr std::uint32_t kBitStepSamples = 2;

// The levels that a bit takes from its position p and the sample after it:
// those of p + 1 when p shows SE0 or SE1, or when both lines change right
// after p and p still shows the bit before (D+ as in prev); else those of p.
// On the early lean p mostly shows the bit before, so whatever p + 1 shows
// instead (an SE0 too) belongs to the bit, and the bit is taken there. On
// either lean an SE0 right after a p that still shows the bit before begins
// there: read from p, it would add a bit that was never sent (a dribble bit)
// before the end of packet once the grid follows a drifting clock.
// at: the sample the bit counts as taken from, where an SE0 is measured.
// edgeAt: where a change of J and K in these levels showed, or kNoEdge when p
// shows SE0 or SE1, which says nothing of where the bit's cell starts.
inline constexpr std::uint32_t kNoEdge = BitClock::kNoChange;

constexpr std::uint8_t bitLevels(const std::uint8_t* w, std::uint32_t p, std::uint8_t prev,
                                 bool early, std::uint32_t& at, std::uint32_t& edgeAt) {
    const std::uint8_t s0 = w[p] & kBitStepLines;
    const std::uint8_t s1 = w[p + 1] & kBitStepLines;
    at = p;
    if (s0 == 0 || s0 == kBitStepLines) {
        edgeAt = kNoEdge;
        return s1;
    }
    if (takesNextSample(s0 >> 4, s1 >> 4, prev >> 4, early)) {
        at = p + 1;
        edgeAt = p + 1;
        return s1;
    }
    edgeAt = p;
    return s0;
}

// One bit of the full-speed bit loop, looked up: bitLevels() and BitClock's
// step at two samples a bit for each position's two samples and the levels
// of the bit before. On noisy lines the rules' branches follow the samples,
// which no predictor learns; the table takes none.
struct BitStep {
    std::uint8_t level;  // the bit's levels (bitLevels); 0 ends the packet
    std::uint8_t code;   // its code (kCodeChange, kCodeSame or kCodeSe1)
    // The samples to the next bit's position; where the packet ends, from
    // the position to where its SE0 is measured (at).
    std::uint8_t advance;
    // The change lay off the grid (BitClock's slip).
    std::uint8_t slipped;
};

// The index of a position's samples s0, s1 and the levels of the bit before
// (line bits only: kBitStepLines) in the table of either lean.
constexpr unsigned bitStepIndex(std::uint8_t s0, std::uint8_t s1, std::uint8_t prev) {
    return static_cast<unsigned>((s0 & kBitStepLines) | (s1 & kBitStepLines) >> 2 | prev >> 4);
}

inline constexpr auto kBitSteps = [] {
    std::array<std::array<BitStep, 64>, 2> table{};
    for (unsigned early = 0; early < 2; ++early) {
        // BitClock's lean: the early lean expects a change a sample later.
        const std::uint32_t shift = early;
        for (unsigned s0 = 0; s0 < 4; ++s0) {
            for (unsigned s1 = 0; s1 < 4; ++s1) {
                for (unsigned prev = 0; prev < 4; ++prev) {
                    const std::uint8_t w[2] = {static_cast<std::uint8_t>(s0 << 4),
                                               static_cast<std::uint8_t>(s1 << 4)};
                    const auto before = static_cast<std::uint8_t>(prev << 4);
                    std::uint32_t at = 0, edgeAt = 0;
                    const std::uint8_t s = bitLevels(w, 0, before, early != 0, at, edgeAt);
                    BitStep step{s, 0, kBitStepSamples, 0};
                    if (s == 0) {
                        step.advance = static_cast<std::uint8_t>(at);
                    } else {
                        step.code = s == kBitStepLines
                                        ? kCodeSe1
                                        : static_cast<std::uint8_t>(1 ^ ((s ^ before) >> 4 & 1));
                        // BitClock::advance(): a change re-aligns the grid.
                        if (step.code == kCodeChange && edgeAt != kNoEdge) {
                            step.slipped = edgeAt != shift;
                            step.advance =
                                static_cast<std::uint8_t>(edgeAt - shift + kBitStepSamples);
                        }
                    }
                    table[early][bitStepIndex(w[0], w[1], before)] = step;
                }
            }
        }
    }
    return table;
}();

}  // namespace veltra::usb
