// The simulated pod's "can" stimulus: endless varied CAN traffic at
// 250 kbit/s on the front end's RX wire, yellow (0x10).
#pragma once

#include <memory>

#include "sim/stimulus.h"

namespace veltra::sim {

// Standard and extended data frames of every length, remote frames, now and
// then an unacknowledged frame, with idle gaps of 3 to 40 bit times; seeded
// from the parameters, sampled at their rate.
std::unique_ptr<Stimulus> makeCanStimulus(const StimulusParams& params);

}  // namespace veltra::sim
