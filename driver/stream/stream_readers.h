// The streaming reader threads and the pod commands that start and stop a
// stream.
//
// StreamProcDigital serves the capture images (streaming in clock mode 2 and
// triggered captures): raw 65,536-byte blocks to DigitalHandleData.
// ExtStreamProc serves the clock-mode images: whatever each transfer brought,
// in channel order, to ExtHandleData.
//
// Both run the queue pattern (queue_pattern.h) on endpoint 0x86 of the pod
// object with the pod object's TransferQueue. The start function sets the
// running and allStopped flags before it launches them (worker_flags.h).
//
// A transfer that did not bring what a block needs while the stream runs (it
// failed, was cancelled after a stall, or came back short) is never handed on
// as a block: its samples are lost, and the consumer learns of the gap through
// the ring's overflow flag (a triggered capture counts it: noteLostBlock,
// stream_handlers.h).
//
// A transfer that failed because the pod has gone from the bus ends the
// queueing: the reader reports the loss as any other, gives up its transfers
// and sleeps until its stop (kGoneWaitSliceMs at a time) instead of queueing
// transfers that would fail at once, again and again, on a whole core.
#pragma once

#include <cstdint>

#include "usb/usb.h"

namespace veltra {

// StreamProcDigital's wait for a transfer while running; a transfer not
// complete by then means the endpoint stalled, unless the pod has not yet
// taken GO (sendGoCommand) or the USB layer still has completions waiting for
// delivery (usb::Endpoint::completionsWaiting): then the reader waits on, a
// wait at a time.
inline constexpr std::uint32_t kDigitalWaitMs = 120;
// ExtStreamProc waits for an external clock without limit, in slices of this
// length so that a stop is seen within one slice.
inline constexpr std::uint32_t kExternalWaitSliceMs = 20;
// A reader whose pod has gone looks for its stop this often.
inline constexpr std::uint32_t kGoneWaitSliceMs = 10;

// The endpoint 0x86 of the pod object, looked up by the start function on its
// own thread (device objects are not shared for look-ups); null when the pod
// has none, and the reader then ends at once.
usb::Endpoint* sampleEndpoint();

int StreamProcDigital(usb::Endpoint* endpoint);
int ExtStreamProc(usb::Endpoint* endpoint);

// GO {0x01, divider} and STOP {0x00, 0x01} on EP1 OUT of the pod object, by a
// synchronous transfer with the endpoint's current time-out; false when
// nothing could be sent. A GO that was sent starts the running readers'
// stall rule (WorkerFlags::podSending).
bool sendGoCommand(std::uint8_t divider);
bool sendStopCommand();

}  // namespace veltra
