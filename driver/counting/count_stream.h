// CountStreamProc: the edge-counting reader thread.
//
// It runs the queue pattern (stream/queue_pattern.h) on endpoint 0x86 of the
// pod object with the pod object's TransferQueue, at normal priority, and
// hands every completed transfer to countEdges with the length it brought.
// Where it differs from the streaming readers:
//   - a transfer not complete within kCountWaitMs cancels every transfer
//     pending on the endpoint; the bytes each one reports are still counted
//     (they are samples that arrived) and the thread goes on;
//   - every transfer is queued again at the full block length, whatever its
//     last completion brought, so one short or cancelled transfer does not
//     shorten (or, at 0 bytes, end) counting for good;
//   - a transfer that failed because the pod has gone from the bus ends the
//     queueing, as in the streaming readers: the thread gives up its
//     transfers and sleeps until its stop rather than queue transfers that
//     fail at once, on a whole core;
//   - at the end the transfers still pending are cancelled and collected; no
//     STOP command is sent, and the pod goes on sampling until the next
//     firmware download.
//
// The start function sets the running and allStopped flags before it
// launches the thread (stream/worker_flags.h); the thread sets the prime flag
// and, when it ends, allStopped.
#pragma once

#include <cstdint>

#include "usb/usb.h"

namespace veltra {

inline constexpr std::uint32_t kCountWaitMs = 500;

// endpoint: 0x86 of the pod object, looked up by the start; null ends the
// thread at once.
int CountStreamProc(usb::Endpoint* endpoint);

}  // namespace veltra
