#include "stream/activity.h"

#include "stream/worker_flags.h"
#include "stream/worker_threads.h"

namespace veltra {

namespace {

std::recursive_mutex& activityMutex() {
    // Made on first use and never destroyed, so that a stop at process exit
    // (registered with atexit) still finds it.
    static auto* mutex = new std::recursive_mutex;
    return *mutex;
}

// Written only with the guard held.
ActivityStop gRunningStop = nullptr;

}  // namespace

ActivityGuard::ActivityGuard() : lock_(activityMutex()) {}

ActivityGuard::~ActivityGuard() = default;

bool endRunningActivity() {
    if (ActivityStop stop = gRunningStop) {
        gRunningStop = nullptr;
        stop();
    }
    // Threads that no registered stop ended (a start that failed after
    // launching them, a stop that gave up on a stuck thread) are stopped
    // here, so that nothing still runs when the caller goes on.
    return liveWorkers() == 0 || stopAndReapWorkers();
}

void setRunningActivity(ActivityStop stop) {
    gRunningStop = stop;
}

void clearRunningActivity(ActivityStop stop) {
    if (gRunningStop == stop) gRunningStop = nullptr;
}

ActivityStop runningActivity() {
    return gRunningStop;
}

bool activityRunning() {
    if (gRunningStop == nullptr || runningWorkers() == 0) return false;
    if (gWorkerFlags.isRunning()) return true;
    // The activity is ending by itself (the writer saw the pattern through,
    // the capture completed): its threads only give up their transfers now.
    // A caller that saw the flag fall must not be refused for those few
    // milliseconds, so they are waited for (bounded).
    reapWorkers(kStopLimitMs);
    return runningWorkers() > 0;
}

}  // namespace veltra
