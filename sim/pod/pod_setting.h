// What a VELTRA_SIM_POD value asks the simulated pod to stream.
#pragma once

#include <string>
#include <string_view>

#include "sim/pod/sim_pod.h"

namespace veltra::sim {

struct PodSetting {
    StimulusFactory samples;  // none when the value names nothing known
    std::string error;        // why not, for the user; empty when understood
};

// The setting of a pod that deliberately sends no samples (for tests).
inline constexpr std::string_view kSilentPod = "silent";

// value: a stimulus name from stimuli.h (e.g. "i2c", in any letter case, or a
// front-end tab caption such as "SM Bus"), kSilentPod, or the path of a raw
// sample file.
PodSetting resolvePodSetting(std::string_view value);

}  // namespace veltra::sim
