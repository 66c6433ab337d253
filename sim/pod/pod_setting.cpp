#include "sim/pod/pod_setting.h"

#include "sim/stimuli.h"

namespace veltra::sim {

PodSetting resolvePodSetting(std::string_view value) {
    PodSetting s;
    if (const StimulusEntry* e = findStimulus(value)) {
        s.samples = e->make;
        return s;
    }
    s.error = "VELTRA_SIM_POD=\"" + std::string(value) + "\" is no known stimulus (" + stimulusNames() +
              ") and no sample file; the simulated pod sends no samples";
    return s;
}

}  // namespace veltra::sim
