// The pod's status during a triggered capture: the gap counts (Breaks) that
// the capture images report on EP1 IN, together with the blocks lost between
// the pod and the buffer, read by the engine when a capture
// completes, by StopCapture, and by CaptureStatus while the capture runs.
//
// Each status check is a pair of one-byte reads: the image answers with its
// status byte and then with its gap count, alternately. The engine's final
// check runs on the reader thread while the caller may be in CaptureStatus,
// so the pairs are serialised: a status byte is never paired with the other
// reader's count.
#pragma once

#include <atomic>
#include <cstdint>

namespace veltra::usb {
class Endpoint;
}

namespace veltra {

// Breaks: the sum of the gap counts at the last status check.
extern std::atomic<std::int32_t> gBreaks;

// EP1 IN of the pod object for the checks of the running capture, looked up
// by StartCapture on the caller's thread; null while no capture runs.
void setCaptureStatusEndpoint(usb::Endpoint* ep);

// The gap byte of one status pair on the capture's status endpoint. A read
// that fails leaves the byte as the read before it left it, and the byte
// starts at 0xFF: when both reads fail the pod is taken to have lost samples,
// never to have reported none.
std::uint8_t readGapPair();

// The gaps of the running capture: the gap byte of one status pair plus the
// blocks that the reader lost on the way (noteLostBlock, stream_handlers.h),
// which the pod cannot know of. At most 255, as the pod's own count.
std::uint8_t captureGaps();

// Reads the gap counts of the pods whose channels are captured, sets Breaks
// to their sum and returns it.
std::int32_t CaptureStatusCheck();

}  // namespace veltra
