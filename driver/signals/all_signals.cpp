// GetAllSignals: one short capture of every channel, reported as the mean
// voltages of the two analog channels and one digital sample.
//
// It is an activity of its own: the guard is held from the start of its
// capture to the end, so no other start slips in between, and the capture's
// start ends whatever ran before. Where the reading cannot be trusted it
// fails rather than report it: a buffer that cannot be made, a capture that
// does not start, one that reports lost samples (its buffer then holds
// filler), or one that does not finish in time (a pod that stopped sending).
// The analog channels are never captured (capture_control.h): both read
// kNoVoltage, and the digital sample is still given.
#include "signals/all_signals.h"

#include <chrono>
#include <thread>

#include "capture/capture_control.h"
#include "capture/trigger_engine.h"
#include "rate_code.h"
#include "stream/activity.h"
#include "veltra.h"

namespace veltra {

namespace {

constexpr std::uint32_t kSamples = 131072;
constexpr std::uint32_t kEveryChannel = kDigitalBits | kAnalogBits;
constexpr std::uint32_t kMidLevel = 128;
constexpr std::uint32_t kSpare = 2;
constexpr std::uint32_t kDigitalSample = 100;
constexpr std::uint32_t kPollMs = 10;
// The capture needs about 0.2 s of samples at 1 MHz (two skipped blocks,
// then the post-store); a pod that has not delivered them well after that
// has stopped sending.
constexpr std::chrono::milliseconds kPollLimit{3000};

static_assert(kNoVoltage == VELTRA_NO_VOLTAGE);

// Polls the capture until it ends or reports lost samples: true when it
// ended complete, with nothing lost.
bool awaitCapture() {
    const auto deadline = std::chrono::steady_clock::now() + kPollLimit;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        std::uint8_t breaks = 0, running = 0, triggered = 0, percent = 0;
        std::int32_t start = 0, write = 0, trigger = 0;
        const std::int32_t gaps =
            CaptureStatus(&breaks, &running, &triggered, &start, &write, &trigger, &percent);
        if (gaps != 0) return false;
        if (running == 0) return triggered != 0;
        if (std::chrono::steady_clock::now() >= deadline) return false;
    }
}

std::uint32_t getAllSignals(std::int32_t* ch1, std::int32_t* ch2, std::uint32_t* digital) {
    ActivityGuard guard;
    std::uint32_t* buffer = MakeBuffer(kSamples);
    if (!buffer) return 0;
    const std::uint32_t everySample[2] = {0, 0};  // one step: mask 0, value 0
    if (StartCapture(kEveryChannel, kTriggerImmediate, kAnalogChannel1, kMidLevel,
                     rateCodeOf(1'000'000), kSpare, everySample, 1, buffer, kSamples,
                     kSamples) != 1) {
        DeleteBuffer(buffer);
        return 0;
    }
    const bool complete = awaitCapture();
    StopCapture();
    if (complete) {
        if (ch1) *ch1 = kNoVoltage;
        if (ch2) *ch2 = kNoVoltage;
        if (digital) *digital = buffer[kDigitalSample] & 0xFFFF;
    }
    // The buffer goes, and the capture state forgets it with it.
    DeleteBuffer(buffer);
    return complete ? 1 : 0;
}

}  // namespace

}  // namespace veltra

extern "C" VELTRA_API uint32_t GetAllSignals(int32_t* ch1, int32_t* ch2, uint32_t* digital) {
    return veltra::getAllSignals(ch1, ch2, digital);
}
