// The named stimuli: the one table from a name (as VELTRA_SIM_POD gives it)
// to the stimulus that the simulated pod streams.
//
// Each bus adds its row in stimuli.cpp. A name without a row is unknown:
// makeStimulus gives nothing and the pod streams no samples.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "sim/stimulus.h"

namespace veltra::sim {

using StimulusMaker = std::unique_ptr<Stimulus> (*)(const StimulusParams&);

struct StimulusEntry {
    const char* name;         // e.g. "i2c"
    const char* description;  // one line, for listings
    StimulusMaker make;
    const char* alias = nullptr;  // the front end's tab caption where it differs, e.g. "SM Bus"
};

std::span<const StimulusEntry> stimulusTable();

// The row whose name or alias is name, in any letter case, or none.
const StimulusEntry* findStimulus(std::string_view name);

// A new stimulus of that name, or none when the name is unknown.
std::unique_ptr<Stimulus> makeStimulus(std::string_view name, const StimulusParams& params);

// The known names, comma separated (for messages).
std::string stimulusNames();

}  // namespace veltra::sim
