/*
 * Calibrates the two analog code bytes of each captured SampleWord through per-channel 256-entry
 * tables built from an offset and a gain, leaving the digital bits 0-15 untouched. calibrateSlice
 * keeps its place in a CalibrationTable, so a pass can span calls: it rebuilds both tables only
 * when a pass begins, and returns -1 to yield when the clock has moved. calibrateFromEeprom reads
 * the pod's four words and loops over slices until the pass is done, while CalibrateScope runs one
 * slice per call over the capture buffer.
 */
#include "capture/calibration.h"

#include <cmath>

#include "capture/capture_state.h"
#include "link/pod_link.h"
#include "thread/thread.h"
#include "veltra.h"

namespace veltra {

CalibrationTable gCalibration{};

namespace {

std::uint32_t systemTick() {
    return thread::tickCountMs();
}

// calibrateSlice reads this clock; setCalibrationClock replaces it.
CalibrationClock gClock = systemTick;

constexpr float kFixedOne = 1048576.0f;  // 2^20
constexpr float kVoltsPerCode = 0.078125f;
constexpr std::uint32_t kSliceSamples = 65536;

// raw code i -> (i - offset) * gain / 0.078125 + 128, in single precision,
// kept to 0..255 (not a number: 0).
void buildTable(std::uint8_t* table, std::uint32_t off, std::uint32_t gain) {
    // Both arguments carry 20 fraction bits. For the identity words, o = (128<<24>>4)/2^20 = 128
    // and g = 81920/2^20 = 0.078125, so v = (i-128)+128 = i.
    const float o = static_cast<float>(off) / kFixedOne;
    const float g = static_cast<float>(gain) / kFixedOne;
    for (int i = 0; i < 256; ++i) {
        const float v = (static_cast<float>(i) - o) * g / kVoltsPerCode + 128.0f;
        std::uint8_t code = 0;
        if (v > 255.0f) {
            code = 255;
        } else if (v >= 0.0f) {  // false for not a number too
            code = static_cast<std::uint8_t>(v);
        }
        table[i] = code;
    }
}

std::uint32_t readWord(std::uint32_t address, std::uint32_t fallback) {
    std::uint8_t b[4] = {};
    ReadEEPROM(address, sizeof b, b);
    // ReadEEPROM reports nothing; its last control transfer tells.
    if (LastControlStatus != 1) return fallback;
    // The bytes are little-endian; b[3] is widened first so the shift by 24 stays unsigned.
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

}  // namespace

void setCalibrationClock(CalibrationClock clock) {
    gClock = clock ? clock : systemTick;
}

std::int32_t calibrateSlice(std::uint32_t* buf, std::uint32_t words, CalibrationTable& t,
                            std::uint32_t off1, std::uint32_t gain1, std::uint32_t off2,
                            std::uint32_t gain2) {
    const std::uint32_t t0 = gClock();
    // Arguments passed while a pass is still going on are ignored, because the tables come only
    // from the call that starts the pass.
    if (t.pass != 0) {
        t.position = 0;
        t.pass = 0;
        buildTable(t.ch1, off1, gain1);
        buildTable(t.ch2, off2, gain2);
    }
    while (t.position < words) {
        const std::uint32_t w = buf[t.position];
        buf[t.position] = (w & 0xFFFFu) |
                          static_cast<std::uint32_t>(t.ch1[(w >> 16) & 0xFF]) << 16 |
                          static_cast<std::uint32_t>(t.ch2[w >> 24]) << 24;
        // The sample at this position is already converted, so after the increment the next call
        // resumes at the following one.
        const bool yield = t.position % kSliceSamples == 0 && gClock() != t0;
        ++t.position;
        if (yield) return -1;
    }
    t.pass = 1;
    return 0;
}

void calibrateFromEeprom(std::uint32_t* buf, std::uint32_t words) {
    // In the pod's order: 96, 104, 100, 108.
    const std::uint32_t gain1 = readWord(kCalibrationGain1Address, kIdentityGainWord);
    const std::uint32_t off1 = readWord(kCalibrationOffset1Address, kIdentityOffsetWord);
    const std::uint32_t gain2 = readWord(kCalibrationGain2Address, kIdentityGainWord);
    const std::uint32_t off2 = readWord(kCalibrationOffset2Address, kIdentityOffsetWord);
    while (calibrateSlice(buf, words, gCalibration, calibrationArgument(off1),
                          calibrationArgument(gain1), calibrationArgument(off2),
                          calibrationArgument(gain2)) != 0) {
    }
}

}  // namespace veltra

using namespace veltra;

VELTRA_API int32_t CalibrateScope(uint32_t off1, uint32_t gain1, uint32_t off2, uint32_t gain2) {
    return calibrateSlice(gCapture.sampleBuffer, currentBufferWords(), gCalibration, off1, gain1,
                          off2, gain2);
}
