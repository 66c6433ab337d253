// The ExtractionFile: the output text file that receives every text that the
// ring is offered. The worker thread writes it while an extraction runs; the
// caller opens and closes it, also while a run goes on (a careless host may
// close it and open another under the worker). One lock joins them: a close
// waits for the write in hand, and a write after it finds no file.
//
// Every write is checked. The first failure (a full disk, an I/O error) ends
// the file's writing and the extraction: the file keeps the bytes that the
// system took before it, and the failure stays on record, for
// VeltraFileError and CloseVeltraFile to report, until the next open.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "extractor.h"
#include "extractor_exports.h"
#include "skeleton.h"
#include "text/crlf_file.h"

namespace veltra::extractor {
namespace {

// While the worker finds nothing to decode, the text it has written goes to
// the file at most this often, so that a file that cannot take it fails
// while the run goes on rather than at its end.
constexpr auto kIdleFlushEvery = std::chrono::milliseconds(100);

struct OutputFile {
    std::mutex mutex;  // guards everything below
    text::CrlfFile file;
    // The first failure of the file opened last: its errno and the bytes
    // that the file held then. Set once, cleared by the next open.
    int error = 0;
    std::uint64_t held = 0;
    std::chrono::steady_clock::time_point lastFlush{};
};

// Made when the plug-in is loaded, so that it outlives every exit handler
// registered later (the extraction's stop among them); a file still open is
// flushed and closed when it goes, at exit or when the plug-in is unloaded.
OutputFile gOutput;

OutputFile& output() {
    return gOutput;
}

// Read without the lock by the worker between blocks.
std::atomic<bool> gFailed{false};

// After any write: the first failure goes on record. Under the lock.
void noteFailure(OutputFile& o) {
    if (o.error != 0 || o.file.ok()) return;
    o.error = o.file.error();
    o.held = o.file.bytesStored();
    gFailed.store(true, std::memory_order_release);
}

void writeFile(const char* text, std::size_t length) {
    OutputFile& o = output();
    const std::lock_guard lock(o.mutex);
    if (!o.file.isOpen()) return;
    o.file.write(text, length);
    noteFailure(o);
}

}  // namespace

void MakeOutputFile() {
    output();
}

void BeginOutputOfARun() {
    OutputFile& o = output();
    const std::lock_guard lock(o.mutex);
    // A failure ended the run it happened in. A new run goes on unless it
    // would write into the file that failed.
    gFailed.store(o.file.isOpen() && o.error != 0, std::memory_order_release);
}

bool OutputFileFailed() {
    return gFailed.load(std::memory_order_acquire);
}

void FlushOutputFileWhenIdle() {
    OutputFile& o = output();
    const std::lock_guard lock(o.mutex);
    if (!o.file.isOpen() || o.file.pending() == 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - o.lastFlush < kIdleFlushEvery) return;
    o.lastFlush = now;
    o.file.flush();
    noteFailure(o);
}

void WriteExtractionText(const char* text, std::size_t length) {
    PutExtractionData(text, static_cast<std::uint32_t>(length));
    writeFile(text, length);
}

void WriteExtractionText(const char* text) {
    WriteExtractionText(text, std::strlen(text));
}

alignas(64) char gBatch[kBatchBytes];
std::size_t gBatchUsed = 0;
std::uint32_t gBatchRoom = 0;

void FlushExtractionText() {
    if (gBatchUsed == 0) return;
    // Fits: every text was checked against the room, which cannot shrink.
    PutExtractionData(gBatch, static_cast<std::uint32_t>(gBatchUsed));
    writeFile(gBatch, gBatchUsed);
    gBatchUsed = 0;
}

char* ReserveAfterFlush() {
    FlushExtractionText();
    return gBatch;
}

void CommitAfterLook(std::size_t length) {
    // A fresh look at the reader's index: at the start of a batch (other
    // writes may have come since the last) and for a text that the room
    // known so far does not cover.
    gBatchRoom = RingRoomAfter(static_cast<std::uint32_t>(gBatchUsed));
    if (length > gBatchRoom) {
        // Refused by the ring: in order behind the collected texts, as
        // WriteExtractionText would do it. The flush leaves the text's bytes
        // where they are.
        const char* text = gBatch + gBatchUsed;
        FlushExtractionText();
        WriteExtractionText(text, length);
        return;
    }
    gBatchUsed += length;
    gBatchRoom -= static_cast<std::uint32_t>(length);
}

void AppendExtractionText(const char* text, std::size_t length) {
    if (length > kBatchBytes) {
        // Too long to collect.
        FlushExtractionText();
        WriteExtractionText(text, length);
        return;
    }
    std::memcpy(ReserveExtractionText(length), text, length);
    CommitExtractionText(length);
}

}  // namespace veltra::extractor

using veltra::extractor::output;
using veltra::extractor::OutputFile;

extern "C" int32_t OpenVeltraFile(const char* path) {
    if (path == nullptr) return 0;
    OutputFile& o = output();
    const std::lock_guard lock(o.mutex);
    // A file left open by an earlier run is closed (and its text flushed)
    // before the new one replaces it; its failure, if any, is forgotten with
    // it. The file stays locked against other writers while it is open: two
    // extractions writing one file would interleave their text.
    const bool opened = o.file.openLocked(path);
    o.error = 0;
    o.held = 0;
    o.lastFlush = std::chrono::steady_clock::now();
    veltra::extractor::gFailed.store(false, std::memory_order_release);
    return opened ? 1 : 0;
}

extern "C" int32_t WriteDataToVeltraFile(const char* data, uint32_t length) {
    OutputFile& o = output();
    const std::lock_guard lock(o.mutex);
    if (!o.file.isOpen() || (data == nullptr && length != 0)) return 0;
    o.file.write(data, length);
    veltra::extractor::noteFailure(o);
    return o.error == 0 ? static_cast<int32_t>(length) : 0;
}

extern "C" int32_t CloseVeltraFile(void) {
    OutputFile& o = output();
    const std::lock_guard lock(o.mutex);
    if (!o.file.isOpen()) return 0;
    // The file is closed whatever happens; a failure of the last flush or
    // of the close itself goes on record like any other.
    o.file.close();
    veltra::extractor::noteFailure(o);
    return o.error == 0 ? 1 : 0;
}

extern "C" int32_t VeltraFileError(uint64_t* held) {
    OutputFile& o = output();
    const std::lock_guard lock(o.mutex);
    if (held) *held = o.error != 0 ? o.held : o.file.bytesStored();
    return o.error;
}
