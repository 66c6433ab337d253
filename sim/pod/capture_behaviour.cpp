/*
 * Adds capture setup to SamplingBehaviour: start sets the gap count from the pod config's
 * captureGaps rule for the divider, 0 without a rule, and storeCalibrationWords writes four 32-bit
 * calibration words into the pod's EEPROM.
 */
#include "sim/pod/capture_behaviour.h"

#include "sim/pod/sim_pod.h"

namespace veltra::sim {

namespace {

constexpr std::uint16_t kCalibrationAddress = 96;

void putWord(std::uint8_t* p, std::uint32_t w) {
    // Least significant byte first.
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(w >> (8 * i));
}

}  // namespace

void CaptureBehaviour::start(SimPod& pod, std::uint8_t divider) {
    SamplingBehaviour::start(pod, divider);
    const CaptureGaps& rule = pod.config().captureGaps;
    setGapCount(rule ? rule(divider) : 0);
}

CaptureGaps gapsBelowDivider(std::uint8_t limit, std::uint8_t gaps) {
    return
        [limit, gaps](std::uint8_t divider) -> std::uint8_t { return divider < limit ? gaps : 0; };
}

void storeCalibrationWords(SimPod& pod, const CalibrationWords& words) {
    std::uint8_t bytes[16];
    putWord(bytes, words.gain1);
    putWord(bytes + 4, words.gain2);
    putWord(bytes + 8, words.offset1);
    putWord(bytes + 12, words.offset2);
    // 16 bytes at address 96: gain1, gain2, offset1, offset2.
    pod.writeEeprom(kCalibrationAddress, bytes, sizeof bytes);
}

}  // namespace veltra::sim
