// The generator's writer threads. Each keeps the 32 transfers of the pod
// object's TransferQueue queued on EP 0x02 (the queue pattern of
// stream/queue_pattern.h), refilling each with the fill step once the pod has
// taken it, and counts down poststore by what the pod took.
//
// How they differ from the readers:
//   - A transfer that the pod took only in part, or not at all (an abort after
//     a stall cancels every pending one), is queued again with the bytes it
//     still holds. After an abort every entry is collected and queued again
//     from the oldest data on, refilled entries last, so the pod receives the
//     pattern whole and in order; only bytes the pod took are counted.
//   - Once the pod has taken data, a transfer that does not complete within
//     500 ms makes the writer abort the pending transfers and queue them again;
//     before that it keeps waiting (the pod may not have started yet).
//   - Without looping the writer stops by itself once the pod has taken the
//     whole pattern (poststore 0); the idle transfers behind are aborted.
//   - A transfer that fails without having been cancelled by the writer (the
//     pod refused it or went away) ends the generation.
//
// The start sets the running flag (and clears allStopped) before it launches
// the thread; the thread sets allStopped when it ends.
#pragma once

#include <cstdint>

#include "usb/usb.h"

namespace veltra::generator {

// How long a writer waits for a transfer before it takes the pod as stalled.
inline constexpr std::uint32_t kWriterWaitMs = 500;

int OutStreamProc(usb::Endpoint* ep);          // the plain form
int OutStreamProcSG(usb::Endpoint* ep);        // the SG form
int OutStreamProcVariable(usb::Endpoint* ep);  // the variable loop

}  // namespace veltra::generator
