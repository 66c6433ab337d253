#include "sim/pod/capture_behaviour.h"

#include "sim/pod/sim_pod.h"

namespace veltra::sim {

namespace {

constexpr std::uint8_t kCmdGo = 0x01;
constexpr std::uint16_t kCalibrationAddress = 96;

void putWord(std::uint8_t* p, std::uint32_t w) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(w >> (8 * i));
}

}  // namespace

void CaptureBehaviour::reportGapsFor(SimPod& pod, std::uint8_t divider) {
    const CaptureGaps& rule = pod.config().captureGaps;
    setGapCount(rule ? rule(divider) : 0);
}

void CaptureBehaviour::onStart(SimPod& pod) {
    SamplingBehaviour::onStart(pod);
    if (image() == firmware::ImageId::NoDigital)
        reportGapsFor(pod, pod.memory(firmware::kRateDividerOffset, 1).at(0));
}

void CaptureBehaviour::onBulkOut(SimPod& pod, std::uint8_t address, const std::uint8_t* data,
                                 std::uint32_t len) {
    SamplingBehaviour::onBulkOut(pod, address, data, len);
    if (address != kCommandEndpoint || len != 2 || data[0] != kCmdGo) return;
    // The no-digital image keeps its own divider whatever GO carries.
    const bool own = image() == firmware::ImageId::NoDigital;
    reportGapsFor(pod, own ? pod.memory(firmware::kRateDividerOffset, 1).at(0) : data[1]);
}

std::unique_ptr<ImageBehaviour> makeCaptureBehaviour(firmware::ImageId image) {
    return std::make_unique<CaptureBehaviour>(image);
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
    pod.writeEeprom(kCalibrationAddress, bytes, sizeof bytes);
}

}  // namespace veltra::sim
