// Triggered capture control: what the exported StartCapture, CaptureStatus,
// the StopCapture family, TestIt and SpeedTest share inside the driver.
//
// Analog channels: no analog pod object exists in this system, so no analog
// code is ever captured. A start that asks for analog channels (chan bits
// 2-3) together with digital channels captures the digital ones only and
// leaves bits 16-31 of each SampleWord as the buffer held them; a start that
// asks for analog channels and no digital channel has nothing to capture and
// fails. analogChannelsCaptured() tells a caller (such as a whole-pod
// reading) whether the last capture measured any analog code.
#pragma once

#include <cstdint>

namespace veltra {

// How long TestIt lets its capture run before it asks for gaps.
inline constexpr std::uint32_t kTestItRunMs = 5000;

// TestIt's wait; tests shorten it. Null restores the real sleep.
using TestItWait = void (*)(std::uint32_t ms);
void setTestItWait(TestItWait wait);

// True while a capture is started and not yet stopped.
bool captureStarted();

// The buffer that the registered capture uses: while it runs, and after it
// completed by itself until it is stopped (its stop turns and calibrates the
// buffer). Null when no capture is the registered activity. Called with the
// activity guard held.
const std::uint32_t* registeredCaptureBuffer();

// True when the last capture measured analog codes (never, in this system).
bool analogChannelsCaptured();

}  // namespace veltra
