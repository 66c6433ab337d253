// The ExtractionFile: the output text file that receives every text that the
// ring is offered. It is written by the worker thread while an extraction runs
// and opened and closed by the caller around it, never at the same time.
#include <cstring>

#include "extractor.h"
#include "extractor_exports.h"
#include "skeleton.h"
#include "text/crlf_file.h"

namespace veltra::extractor {
namespace {
text::CrlfFile gFile;
}

void WriteExtractionText(const char* text, std::size_t length) {
    PutExtractionData(text, static_cast<std::uint32_t>(length));
    if (gFile.isOpen()) gFile.write(text, length);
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
    if (gFile.isOpen()) gFile.write(gBatch, gBatchUsed);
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

using veltra::extractor::gFile;

extern "C" int32_t OpenVeltraFile(const char* path) {
    if (path == nullptr) return 0;
    // A file left open by an earlier run is closed (and its text flushed)
    // before the new one replaces it. The file stays locked against other
    // writers while it is open: two extractions writing one file would
    // interleave their text.
    return gFile.openLocked(path) ? 1 : 0;
}

extern "C" int32_t WriteDataToVeltraFile(const char* data, uint32_t length) {
    if (!gFile.isOpen() || (data == nullptr && length != 0)) return 0;
    gFile.write(data, length);
    return static_cast<int32_t>(length);
}

extern "C" int32_t CloseVeltraFile(void) {
    if (!gFile.isOpen()) return 0;
    gFile.close();
    return 1;
}
