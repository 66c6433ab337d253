#include "sim/can_stimulus.h"

#include "sim/can.h"

#include <random>

namespace veltra::sim {
namespace {

class CanStimulus final : public ChunkedStimulus {
public:
    explicit CanStimulus(const StimulusParams& p)
        : channels_(p.channels), rng_(static_cast<std::mt19937::result_type>(p.seed)), wave_(p.sampleRateHz),
          bus_(wave_, 250e3) {
        bus_.idle(20);
    }

private:
    // One frame and the idle time after it.
    void generate(std::vector<std::uint8_t>& out) override {
        bus_.frame(randomCanFrames(rng_, 1)[0]);
        bus_.idle(3 + static_cast<double>(rng_() % 38));
        bus_.clearSent();
        appendPodBytes(wave_.takeWords(), channels_, out);
    }

    unsigned channels_;
    std::mt19937 rng_;
    Waveform wave_;
    CanBus bus_;
};

}  // namespace

std::unique_ptr<Stimulus> makeCanStimulus(const StimulusParams& params) {
    return std::make_unique<CanStimulus>(params);
}

}  // namespace veltra::sim
