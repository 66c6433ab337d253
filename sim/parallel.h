// Parallel-bus traffic as SampleWord buffers.
//
// ParallelBus puts words on a chosen set of channels (the mask): bit 0 of a
// word goes to the lowest channel of the mask, bit 1 to the next one up, and
// so on, the packing a parallel decoder reads back. Without a clock each word
// simply stays on the lines for a while; with one, each word is a clock cycle
// of period P: the data lines change at its start, the clock makes its
// sampling edge (rising or falling) P/2 later and goes back at P, so the data
// are steady for half a period on both sides of the edge that takes them.
//
// Every word is recorded with the time at which a decoder takes it (the
// sampling edge, or the start of the word without a clock).
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "sim/waveform.h"

namespace veltra::sim {

struct ParallelWord {
    std::uint32_t value = 0;  // the word as sent (only the bits the mask can carry)
    double time = 0;          // its sampling edge, or its start without a clock
};

class ParallelBus {
  public:
    // Unclocked: data lines only; they start at 0.
    ParallelBus(Waveform& wave, std::uint32_t mask);
    // Clocked on channel clockChannel (not in the mask), sampling on rising
    // edges when rising is set, else on falling ones; the clock starts at the
    // level it leaves on its sampling edge, the data lines at 0.
    ParallelBus(Waveform& wave, std::uint32_t mask, unsigned clockChannel, double clockHz,
                bool rising);

    std::uint32_t mask() const { return mask_; }
    // The number of channels in the mask: the word width.
    unsigned width() const { return width_; }

    // Unclocked: the word goes onto the lines and stays for `seconds`.
    void hold(std::uint32_t value, double seconds);
    // Clocked: one clock cycle carrying the word.
    void word(std::uint32_t value);
    // Holds every line for a time.
    void idle(double seconds) { wave_.advance(seconds); }

    const std::vector<ParallelWord>& words() const { return words_; }

    // The channels of mask set from the low bits of value (lowest channel
    // first), and back.
    static std::uint32_t spread(std::uint32_t value, std::uint32_t mask);
    static std::uint32_t gather(std::uint32_t sample, std::uint32_t mask);

  private:
    Waveform& wave_;
    std::uint32_t mask_;
    unsigned width_;
    std::uint32_t clock_ = 0;
    double period_ = 0;
    bool rising_ = true;
    std::vector<ParallelWord> words_;
};

// count random words of the bus's width.
std::vector<std::uint32_t> randomParallelWords(std::mt19937& rng, std::size_t count,
                                               unsigned width);

}  // namespace veltra::sim
