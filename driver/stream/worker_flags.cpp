/*
 * Holds the shared worker flags and the handler lock. beginWorkerActivity arms an activity,
 * stopWorkers clears running and then polls allStopped, and waitUntilStopped parks a reader until
 * its stop.
 */
#include "stream/worker_flags.h"

#include <chrono>
#include <thread>

namespace veltra {

WorkerFlags gWorkerFlags;
HandlerLock gHandlerLock;

void beginWorkerActivity() {
    // Cleared so that the new readers take silence before this activity's GO as no stall.
    gWorkerFlags.podSending.store(0);
    gWorkerFlags.allStopped.store(0);
    gWorkerFlags.running.store(1);
}

bool waitAllStopped(std::uint32_t limitMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    while (gWorkerFlags.allStopped.load() == 0) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void waitUntilStopped(std::uint32_t sliceMs) {
    while (gWorkerFlags.isRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(sliceMs));
}

bool stopWorkers(std::uint32_t limitMs) {
    gWorkerFlags.running.store(0);
    return waitAllStopped(limitMs);
}

}  // namespace veltra
