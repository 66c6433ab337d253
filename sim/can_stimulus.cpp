/*
 * Drives endless random CAN traffic through a CanBus at 250e3 on the stimulus waveform: after an
 * opening idle of 20, each generate call sends one random frame and an idle gap, drops the bus's
 * sent record and appends the samples.
 */
#include "sim/can_stimulus.h"

#include <random>

#include "sim/can.h"

namespace veltra::sim {
namespace {

class CanStimulus final : public WaveformStimulus {
  public:
    explicit CanStimulus(const StimulusParams& p) : WaveformStimulus(p), bus_(wave_, 250e3) {
        bus_.idle(20);
    }

  private:
    // One frame and the idle time after it.
    void generate(std::vector<std::uint8_t>& out) override {
        bus_.frame(randomCanFrames(rng_, 1)[0]);
        // rng_() % 38 yields 0 to 37, so gaps run from 3 to 40.
        bus_.idle(3 + static_cast<double>(rng_() % 38));
        bus_.clearSent();
        appendSamples(out);
    }

    CanBus bus_;
};

}  // namespace

std::unique_ptr<Stimulus> makeCanStimulus(const StimulusParams& params) {
    return std::make_unique<CanStimulus>(params);
}

}  // namespace veltra::sim
