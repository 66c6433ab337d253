// The threads of the current activity. A start function marks the activity
// (beginWorkerActivity, worker_flags.h) and then launches its threads here; a
// stop function clears the running flag, waits for allStopped, and reaps the
// threads, so no thread outlives its activity and nothing piles up from one
// start to the next.
#pragma once

#include <cstdint>
#include <functional>

namespace veltra {

enum class WorkerPriority {
    TimeCritical,  // the sampling and generating threads (best effort)
    Normal,        // the edge-counting reader
};

// Starts body on a new thread at the given priority.
void launchWorker(std::function<void()> body,
                  WorkerPriority priority = WorkerPriority::TimeCritical);

// Waits up to limitMs in all for the launched threads to return and joins
// those that did. True when none is left.
bool reapWorkers(std::uint32_t limitMs);

// A stop's whole wait: clears the running flag, waits for allStopped and
// joins the threads, each step bounded by kStopLimitMs. True when no thread is
// left.
bool stopAndReapWorkers();

// Threads launched and not yet reaped.
int liveWorkers();

// Threads launched whose body has not yet returned: the ones still at work.
int runningWorkers();

}  // namespace veltra
