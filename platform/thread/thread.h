// Threads, sleeps and the millisecond tick of the driver and the plug-ins.
#pragma once

#include <cstdint>
#include <functional>
#include <thread>

namespace veltra::thread {

// Starts body on a new thread at time-critical priority: SCHED_FIFO at the
// highest priority when the process may use it, else the normal priority.
// Never fails for want of privilege. The caller joins or detaches the thread.
std::thread startTimeCritical(std::function<void()> body);

// Raises the calling thread to time-critical priority, best effort. True when
// the raise took effect.
bool makeCurrentThreadTimeCritical();

// For as long as it lives, the calling thread runs at the normal priority;
// then it has the priority it had before again (best effort). For heavy work
// that a time-critical thread does now and then and that must share the
// processor with the rest of the machine instead of holding a core.
class NormalPriorityScope {
  public:
    NormalPriorityScope();
    ~NormalPriorityScope();
    NormalPriorityScope(const NormalPriorityScope&) = delete;
    NormalPriorityScope& operator=(const NormalPriorityScope&) = delete;

  private:
    int policy_ = 0;
    int priority_ = 0;
    bool lowered_ = false;
};

// Sleeps at least ms milliseconds.
void sleepMs(std::uint32_t ms);
// Sleeps at least us microseconds.
void sleepMicroseconds(std::uint32_t us);

// Milliseconds on a steady clock, wrapping after 2^32 ms (about 49.7 days).
// Only differences and the value itself as a log stamp are meaningful.
std::uint32_t tickCountMs();

}  // namespace veltra::thread
