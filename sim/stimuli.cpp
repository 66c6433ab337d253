#include "sim/stimuli.h"

#include "sim/sequence_stimulus.h"
#include "sim/usb.h"

namespace veltra::sim {

namespace {

std::unique_ptr<Stimulus> makeSequence(const StimulusParams&) {
    return std::make_unique<SequenceStimulus>();
}

std::unique_ptr<Stimulus> makeUsbFull(const StimulusParams& p) { return makeUsbStimulus(UsbSpeed::Full, p); }
std::unique_ptr<Stimulus> makeUsbLow(const StimulusParams& p) { return makeUsbStimulus(UsbSpeed::Low, p); }

// One row per stimulus. Bus rows: i2c, smbus, spi, serial, async, can,
// usb-fs, usb-ls, 1wire, i2s.
constexpr StimulusEntry kStimuli[] = {
    {"sequence", "counting 32-bit words: the test pattern", makeSequence},
    {"usb-fs", "full-speed USB traffic, D+ on yellow (0x10), D- on green (0x20)", makeUsbFull},
    {"usb-ls", "low-speed USB traffic, D+ on yellow (0x10), D- on green (0x20)", makeUsbLow},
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
