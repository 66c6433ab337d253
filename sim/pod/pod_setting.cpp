#include "sim/pod/pod_setting.h"

#include "sim/sample_file_stimulus.h"
#include "sim/stimuli.h"

namespace veltra::sim {

PodSetting resolvePodSetting(std::string_view value) {
    PodSetting s;
    if (value == kSilentPod) return s;
    if (const StimulusEntry* e = findStimulus(value)) {
        s.samples = e->make;
        return s;
    }
    // Not a name: a raw sample file, played once at the pod's rate, then its
    // last sample held.
    std::string fileError;
    if (auto bytes = loadSampleFile(std::string(value), fileError)) {
        s.samples = [bytes](const StimulusParams& p) -> std::unique_ptr<Stimulus> {
            return std::make_unique<SampleFileStimulus>(bytes, p.channels > 8 ? 2 : 1);
        };
        return s;
    }
    s.error = "VELTRA_SIM_POD=\"" + std::string(value) + "\" is no known stimulus (" +
              stimulusNames() + ", or \"" + std::string(kSilentPod) + "\") and no sample file (" +
              fileError + "); the simulated pod sends no samples";
    return s;
}

}  // namespace veltra::sim
