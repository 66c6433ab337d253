// Streaming state shared with the capture family.
#pragma once

#include <atomic>
#include <cstdint>

namespace veltra {

// The stop-needs-STOP flag: 1 when the last start loaded a clock-mode image,
// whose stream only a STOP command ends; 0 after a clock-mode-2 streaming
// start and after every triggered capture start. Read by StopStream and
// StopCapture.
extern std::atomic<std::uint32_t> gStopNeedsStop;

// How long StopStream sleeps after the STOP command, for the pod to finish
// the transfer in hand.
inline constexpr std::uint32_t kStopCommandSettleMs = 500;

}  // namespace veltra
