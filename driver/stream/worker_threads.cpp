/*
 * Keeps the controlling thread's list of launched worker threads. launchWorker wraps each body so
 * that it raises a returned flag when it ends. reapWorkers joins only the threads whose flag is
 * up, and liveWorkers and runningWorkers count the list.
 */
#include "stream/worker_threads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "stream/worker_flags.h"
#include "thread/thread.h"

namespace veltra {

namespace {

struct Worker {
    std::thread thread;
    // Shared between the list entry and the running lambda, so the flag lives on whichever of the
    // two goes first.
    std::shared_ptr<std::atomic<bool>> returned;
};

// Touched only by the controlling thread (starts and stops run one at a time).
std::vector<Worker> gWorkers;

}  // namespace

void launchWorker(std::function<void()> body, WorkerPriority priority) {
    auto returned = std::make_shared<std::atomic<bool>>(false);
    auto run = [body = std::move(body), returned] {
        body();
        returned->store(true, std::memory_order_release);
    };
    std::thread t = priority == WorkerPriority::TimeCritical
                        ? thread::startTimeCritical(std::move(run))
                        : std::thread(std::move(run));
    gWorkers.push_back({std::move(t), std::move(returned)});
}

bool reapWorkers(std::uint32_t limitMs) {
    using Clock = std::chrono::steady_clock;
    // One deadline serves all threads: with 1000 ms, a first thread that takes 900 ms leaves 100
    // ms for the rest.
    const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    for (auto it = gWorkers.begin(); it != gWorkers.end();) {
        while (!it->returned->load(std::memory_order_acquire) && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Past the deadline, a thread that has not returned stays listed and unjoined, so join
        // never blocks; liveWorkers still counts it.
        if (!it->returned->load(std::memory_order_acquire)) {
            ++it;
            continue;
        }
        it->thread.join();
        it = gWorkers.erase(it);
    }
    return gWorkers.empty();
}

bool stopAndReapWorkers() {
    stopWorkers(kStopLimitMs);
    return reapWorkers(kStopLimitMs);
}

int liveWorkers() {
    return static_cast<int>(gWorkers.size());
}

int runningWorkers() {
    return static_cast<int>(std::count_if(gWorkers.begin(), gWorkers.end(), [](const Worker& w) {
        return !w.returned->load(std::memory_order_acquire);
    }));
}

}  // namespace veltra
