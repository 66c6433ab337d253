// One activity on the pod at a time, and one caller at a time in the exported
// starts and stops.
//
// Every exported start and stop of the driver (streaming, triggered capture,
// the generator, counting, and the calls that reopen, close or reload the
// pod: OpenKQPod, ClosePod, the two initialisations, SetMode, the EEPROM
// calls, DownloadFirmwareDigital) holds an ActivityGuard for its whole run. The guard is one
// process-wide recursive mutex: two threads that start and stop at once are
// served one after the other, and a stop called from within a start (as
// endRunningActivity does) does not deadlock.
//
// A start, with the guard held and before it touches the device, the transfer
// queues or the capture state, calls endRunningActivity(). That stops the
// activity that is running through the stop function its start registered,
// then reaps every worker thread. Only when nothing is left running may the
// start go on; otherwise it returns 0. Once its threads run, the start
// registers its own stop with setRunningActivity.
//
// An activity may also end by itself: a pattern played once, a count or a
// stream whose pod refused the data, a triggered capture that completed. Its
// threads then return while its stop stays registered (the stop still has
// work: the capture's turns the buffer, and every stop reaps the threads).
// The guard learns of that end from the threads themselves: an activity is
// running only while one of its threads has not yet returned
// (activityRunning). The functions that refuse while the pod is in use ask
// that, not whether a stop is registered.
//
// Worker threads never take the guard, nor call an export that does: they
// only read the running flag (worker_flags.h), so a stop that waits for them
// cannot deadlock. (The raw transfers and StillThere take no guard for that
// reason.)
#pragma once

#include <mutex>

namespace veltra {

// Stops an activity: sends what the pod needs to end it, clears the running
// flag and waits (bounded) for its threads. Called with the guard held.
using ActivityStop = void (*)();

class ActivityGuard {
  public:
    ActivityGuard();
    ~ActivityGuard();
    ActivityGuard(const ActivityGuard&) = delete;
    ActivityGuard& operator=(const ActivityGuard&) = delete;

  private:
    std::unique_lock<std::recursive_mutex> lock_;
};

// Ends the running activity, if any, and reaps its worker threads. True when
// no worker thread is left; false when one is stuck in the platform past the
// stop's bound, and then nothing may start.
bool endRunningActivity();

// Records how the activity that has just started is stopped.
void setRunningActivity(ActivityStop stop);

// Forgets the registered stop if it is this one (a stop calls it for its own
// activity; the stop of another activity is kept).
void clearRunningActivity(ActivityStop stop);

// The stop registered for the running activity, or nullptr. It stays
// registered after the activity's threads have ended by themselves.
ActivityStop runningActivity();

// True while a registered activity still has a thread that has not returned:
// false once it has ended by itself, though its stop is still registered. An
// activity whose running flag has fallen is ending: its threads are waited
// for (bounded) first. Called with the guard held.
bool activityRunning();

}  // namespace veltra
