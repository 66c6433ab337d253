// The clock-and-data step that both SPI decoders share.
//
// Both clock edges are counted, and each data line takes its bit on the edge
// chosen for it, so MOSI and MISO may be sampled on different edges. A
// sampled bit shifts in from the right (most significant bit first). While
// chip select is inactive the decoders do not call the step, so the previous
// clock level stays that of the last active sample.
#pragma once

#include <cstdint>

namespace veltra::decode {

struct SpiLines {
    std::uint32_t cs;  // channel bits of a sample word
    std::uint32_t clock;
    std::uint32_t mosi;
    std::uint32_t miso;
    bool useCs;       // without it every sample counts as active
    bool mosiRising;  // the edge that samples each data line
    bool misoRising;

    static SpiLines fromArgs(std::uint32_t csChannel, std::uint32_t clockChannel,
                             std::uint32_t mosiChannel, std::uint32_t misoChannel,
                             std::uint32_t misoEdge, std::uint32_t mosiEdge, std::uint32_t useCs) {
        // Only the low byte of an edge argument counts.
        return SpiLines{1u << (csChannel & 31u),
                        1u << (clockChannel & 31u),
                        1u << (mosiChannel & 31u),
                        1u << (misoChannel & 31u),
                        useCs != 0,
                        (mosiEdge & 0xFFu) != 0,
                        (misoEdge & 0xFFu) != 0};
    }
    bool active(std::uint32_t sample) const { return !useCs || (sample & cs) == 0; }
};

struct SpiShift {
    std::uint32_t mosi = 0;
    std::uint32_t miso = 0;
    unsigned edges = 0;  // clock edges since the last word
    bool previousClock = false;

    // One active sample. True when it sampled a data line on one of the first
    // two clock edges of a word: the sample that times the word.
    bool step(const SpiLines& l, std::uint32_t sample) {
        const bool clock = (sample & l.clock) != 0;
        if (clock == previousClock) return false;
        previousClock = clock;
        bool sampled = false;
        if (clock == l.mosiRising) {
            mosi = (mosi << 1) | ((sample & l.mosi) != 0 ? 1u : 0u);
            sampled = true;
        }
        if (clock == l.misoRising) {
            miso = (miso << 1) | ((sample & l.miso) != 0 ? 1u : 0u);
            sampled = true;
        }
        const bool timing = sampled && edges < 2;
        ++edges;
        return timing;
    }
};

}  // namespace veltra::decode
