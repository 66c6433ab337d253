// The capture images (8 and 16 channels, and the no-digital image) in the
// simulated pod.
//
// They sample as every sampling image does (image_behaviours.h) and answer
// the status pairs (status byte, then gap count). What a real pod loses
// depends on the host keeping up with the rate; here the pod's configuration
// says it: PodConfig::captureGaps gives the gap count for the divider that
// a stream starts with, so a test can play a pod that loses samples above
// some rate.
//
// The calibration words of the analog channels live in the pod's EEPROM at
// addresses 96 to 111; storeCalibrationWords puts them there.
#pragma once

#include <cstdint>

#include "sim/pod/image_behaviours.h"
#include "sim/pod/sim_pod.h"

namespace veltra::sim {

class CaptureBehaviour : public SamplingBehaviour {
  public:
    using SamplingBehaviour::SamplingBehaviour;

  protected:
    // The stream starts, then takes the gap count that the rule gives.
    void start(SimPod& pod, std::uint8_t divider) override;
};

// A gap rule: every stream faster than 48 MHz / (limit + 1), that is with a
// divider below limit, reports `gaps` gaps.
CaptureGaps gapsBelowDivider(std::uint8_t limit, std::uint8_t gaps = 1);

struct CalibrationWords {
    std::uint32_t gain1;    // volts per code, 24 fraction bits (address 96)
    std::uint32_t gain2;    // (100)
    std::uint32_t offset1;  // a code, 24 fraction bits (104)
    std::uint32_t offset2;  // (108)
};

// Writes the four words, little-endian, into the pod's EEPROM.
void storeCalibrationWords(SimPod& pod, const CalibrationWords& words);

}  // namespace veltra::sim
