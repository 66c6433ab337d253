// The frame of every plug-in's StartExtraction, its worker thread
// (ExtractionThread) and StopExtraction, and the overflow report that joins
// the driver's stream ring to the text ring.
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "extractor.h"
#include "extractor_exports.h"
#include "skeleton.h"
#include "thread/thread.h"
#include "veltra.h"

namespace veltra::extractor {
namespace {

// Blocks taken per pass before the running flag is looked at again.
constexpr int kBlocksPerPass = 12;

// Written by the caller's thread (running) and by the worker (done).
std::atomic<std::uint32_t> gRunning{0};
std::atomic<std::uint32_t> gDone{0};

// The bus part of the running extraction: set before the worker starts.
BusPart gBus;

std::mutex& callMutex() {
    // Made on first use and never destroyed, so that the stop at process
    // exit (registered with atexit) still finds it.
    static auto* mutex = new std::mutex;
    return *mutex;
}

// Arguments that streaming takes and ignores.
std::uint32_t gTriggerWord = 0;
alignas(4) std::uint8_t gIgnoredBuffer[kStreamBlockBytes];

// The worker thread. StartStreaming makes sure that it is stopped before a
// plug-in's or a process's end tears down the state it decodes into; the
// destructor is a last guard.
struct Worker {
    std::thread thread;
    ~Worker() { stop(); }
    bool started() const { return thread.joinable(); }
    // Clears the running flag and waits, 1 ms at a time, for the done flag.
    void stop() {
        if (!thread.joinable()) return;
        gRunning.store(0, std::memory_order_release);
        while (gDone.load(std::memory_order_acquire) == 0) thread::sleepMs(1);
        thread.join();
    }
};
Worker gWorker;

// How long the worker sleeps on an empty stream ring before it looks at its
// running flag again; a block that arrives wakes it at once.
constexpr std::uint32_t kIdleWaitMs = 20;

void ExtractionThread() {
    thread::makeCurrentThreadTimeCritical();
    if (gBus.prepare) gBus.prepare();
    while (gRunning.load(std::memory_order_acquire) != 0) {
        for (int i = 0; i < kBlocksPerPass; ++i) {
            if (GetNextStreamBuffer(gBus.streamBlock) == 0) {
                // Nothing waiting. The worker runs under SCHED_FIFO where the
                // system allows it; it sleeps on the ring (not a poll, which
                // at real-time priority takes a core's time from every normal
                // thread) until a block arrives or the time to look at the
                // running flag comes. Meanwhile its text goes to the file.
                FlushOutputFileWhenIdle();
                WaitForStreamBuffer(kIdleWaitMs);
                break;
            }
            // Once the output file has failed the extraction has ended: the
            // blocks are taken (so the stream reports no loss of its own)
            // but nothing more is decoded into the ring or the file.
            if (!OutputFileFailed()) gBus.decodeBlock();
        }
    }
    gDone.store(1, std::memory_order_release);
}

}  // namespace

ExtractionLock::ExtractionLock() : lock_(callMutex()) {}

ExtractionLock::~ExtractionLock() = default;

bool PreparePod(const ExtractionLock&, std::uint32_t pod) {
    // A start while an earlier run still goes (no stop between them) ends it
    // as StopExtraction would, less the grace for the last blocks: first the
    // driver's stream, whose reader must not see its device reopened, then
    // the worker, which the bus part's reset must not race with.
    if (gWorker.started()) {
        StopStream();
        gWorker.stop();
    }
    return InitializeKQExtractor(pod, kBusId) != 0;
}

std::int32_t StartStreaming(const ExtractionLock&, const BusPart& bus) {
    // A plug-in unloaded or a process ending while the worker runs stops it
    // as StopExtraction does. Registered after every static object (of the
    // skeleton, the output file's among them, and of the bus part, in
    // whatever order they were made) exists, the stop runs before any of them
    // is torn down or the file is closed.
    static const bool stopsAtExit = (MakeOutputFile(), std::atexit([] { StopExtraction(); }), true);
    (void)stopsAtExit;
    gBus = bus;
    if (StartStreamingCapture(bus.rateCode, bus.clockMode,
                              reinterpret_cast<std::uint8_t*>(&gTriggerWord), 0, gIgnoredBuffer,
                              kStreamBlockBytes, kStreamBlockBytes) == 0) {
        // No stream: no worker, and the caller learns that nothing runs.
        return 0;
    }
    BeginOutputOfARun();
    // Both flags are set before the thread exists, so that a StopExtraction
    // coming before the thread has run still stops it.
    gRunning.store(1, std::memory_order_release);
    gDone.store(0, std::memory_order_release);
    gWorker.thread = std::thread(ExtractionThread);
    return 1;
}

}  // namespace veltra::extractor

using namespace veltra::extractor;

extern "C" int32_t StopExtraction(void) {
    const ExtractionLock held;
    if (!gWorker.started()) return 1;
    StopStream();
    // The worker goes on taking the blocks still in the stream ring.
    veltra::thread::sleepMs(100);
    gWorker.stop();
    return 1;
}

extern "C" uint8_t ExtractBufferOverflow(void) {
    if (StreamBufferOverflow() != 0) return 2;
    if (TakeRingOverflow()) return 1;
    return 0;
}
