// The byte flags through which the driver's worker threads (the streaming and
// capture readers, the generator's writers, the edge counter) are started and
// stopped, and the HandlerLock that serialises the data handlers.
//
// The flags use sequentially consistent loads and stores: when two reader
// threads of one capture end at the same time, the later of them must see the
// other's done flag and set allStopped.
//
// One activity at a time. A start function sets running = 1 and allStopped = 0
// itself before it creates its thread, so a stop that comes before the new
// thread has run is not lost: the thread finds running already 0 and ends.
#pragma once

#include <atomic>
#include <cstdint>

namespace veltra {

struct WorkerFlags {
    std::atomic<std::uint8_t> running{0};      // 1 while the current worker is to go on
    std::atomic<std::uint8_t> allStopped{0};   // 1 once every thread of the activity ended
    std::atomic<std::uint8_t> digitalDone{1};  // 0 while StreamProcDigital runs
    std::atomic<std::uint8_t> analogDone{1};   // 0 while StreamProcAnalog runs
    // 1 once the pod has taken this activity's GO: before, it sends nothing,
    // and a reader's silent wait is no stall.
    std::atomic<std::uint8_t> podSending{0};

    bool isRunning() const { return running.load() != 0; }
};

extern WorkerFlags gWorkerFlags;

// Marks the start of an activity's worker thread(s), before they are created.
void beginWorkerActivity();

// Clears the running flag and waits, looking every 1 ms, until allStopped is
// set or limitMs has passed. True when the threads ended in time.
bool stopWorkers(std::uint32_t limitMs);

// Polls every 1 ms until allStopped is set or limitMs has passed.
bool waitAllStopped(std::uint32_t limitMs);

// For a worker thread whose pod has gone: sleeps in slices of sliceMs until
// the running flag is cleared, so that its stop still finds it promptly while
// it uses no processor time meanwhile.
void waitUntilStopped(std::uint32_t sliceMs);

// How long a stop waits for the worker threads. A pod that has gone quiet
// makes a reader give up its transfers within a few hundred ms; a thread that
// has not ended by this bound is stuck in the platform.
inline constexpr std::uint32_t kStopLimitMs = 1000;

// HandlerLock: one byte, 0 free, 1 taken, taken by a busy test-and-set.
// Handlers hold it for a whole block, so contention is short and rare.
class HandlerLock {
  public:
    void lock() {
        while (taken_.exchange(1, std::memory_order_acquire) != 0) {
            while (taken_.load(std::memory_order_relaxed) != 0) pause();
        }
    }
    void unlock() { taken_.store(0, std::memory_order_release); }
    bool held() const { return taken_.load(std::memory_order_relaxed) != 0; }

  private:
    static void pause() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    std::atomic<std::uint8_t> taken_{0};
};

extern HandlerLock gHandlerLock;

}  // namespace veltra
