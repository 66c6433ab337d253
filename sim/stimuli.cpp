#include "sim/stimuli.h"

#include "sim/sequence_stimulus.h"

namespace veltra::sim {

namespace {

std::unique_ptr<Stimulus> makeSequence(const StimulusParams&) {
    return std::make_unique<SequenceStimulus>();
}

// One row per stimulus. Bus rows: i2c, smbus, spi, serial, async, can,
// usb-fs, usb-ls, 1wire, i2s.
constexpr StimulusEntry kStimuli[] = {
    {"sequence", "counting 32-bit words: the test pattern", makeSequence},
};

}  // namespace

std::span<const StimulusEntry> stimulusTable() { return kStimuli; }

const StimulusEntry* findStimulus(std::string_view name) {
    for (const StimulusEntry& e : kStimuli) {
        if (name == e.name) return &e;
    }
    return nullptr;
}

std::unique_ptr<Stimulus> makeStimulus(std::string_view name, const StimulusParams& params) {
    const StimulusEntry* e = findStimulus(name);
    return e ? e->make(params) : nullptr;
}

std::string stimulusNames() {
    std::string out;
    for (const StimulusEntry& e : kStimuli) {
        if (!out.empty()) out += ", ";
        out += e.name;
    }
    return out;
}

}  // namespace veltra::sim
