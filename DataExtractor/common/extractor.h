// The skeleton of a live-extractor plug-in, as its bus part sees it.
//
// A plug-in is this skeleton plus one bus part (DataExtractor/<bus>), built by
// veltra_add_plugin(), which gives each plug-in its own copy of all the state
// below. A bus part provides:
//
//   1. its StartExtraction export (one file, e.g. start_extraction.cpp):
//
//        int32_t StartExtraction(<bus arguments>) {
//            const ExtractionLock held;
//            if (!PreparePod(held, pod)) return 0;    // InitializeKQExtractor
//            WriteExtractionText("header\n");         // if the bus has one
//            MyDecodeLiveReset(...);                  // the decoder's reset
//            return StartStreaming(held, BusPart{rateCode, clockMode, block,
//                                                prepare, decodeBlock});
//        }
//
//   2. its decoder (another file), which writes every piece of output with
//      WriteExtractionText (ring and file) or PutExtractionByte (ring only)
//      and stamps times with TimeText.
//
// Threads: the bus part's reset runs on the caller's thread inside
// StartExtraction; BusPart::prepare and BusPart::decodeBlock run only on the
// worker thread. The text ring has one producer, the worker thread: call
// PutExtractionData, WriteExtractionText and PutExtractionByte only from
// there (or, before the worker starts, from StartExtraction).
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "pod_channel_order.h"
#include "text/fixed_format.h"

#ifndef VELTRA_BUS_ID
#error "VELTRA_BUS_ID is set by veltra_add_plugin()"
#endif

namespace veltra::extractor {

// The BusId that this plug-in passes to InitializeKQExtractor.
inline constexpr std::uint32_t kBusId = VELTRA_BUS_ID;

// Size of the text ring; one place always stays free.
inline constexpr std::uint32_t kExtractionBufferBytes = 29'491'200;

// Size of one StreamBuffer as the driver hands it out.
inline constexpr std::size_t kStreamBlockBytes = 65'536;

// ---- Text output ---------------------------------------------------------

// Offers length bytes to the ring: all of them, or none when the room is
// smaller (then the overflow flag is set and the result is 0). 1 when taken.
int PutExtractionData(const void* bytes, std::uint32_t length);

// Offers a text to the ring (a refusal only sets the overflow flag), then
// writes it to the output file when one is open: the file gets every text.
void WriteExtractionText(const char* text);
void WriteExtractionText(const char* text, std::size_t length);

// The same as WriteExtractionText, for a decoder that writes many short
// texts per block: each text is still taken by the ring whole or refused
// whole (the overflow flag then set, the file still getting it), judged by
// the room at the time of the call, but the bytes are collected and reach
// the ring and the file in large pieces. They arrive at the latest when
// FlushExtractionText() is called, which such a decoder does at the end of
// every block (so a caller draining after a block sees all of it). Direct
// writes (WriteExtractionText, PutExtractionData, PutExtractionByte) would
// overtake collected texts: flush before them.
void AppendExtractionText(const char* text, std::size_t length);
void FlushExtractionText();

// AppendExtractionText for a text formatted in place: ReserveExtractionText
// gives room for at most `most` bytes (at most kBatchBytes) behind the
// collected texts, and CommitExtractionText(length) appends the first length
// of them, as AppendExtractionText would. Nothing else may write in between.
// Inline, for decoders that write a text per word.
//
// The collected texts: none yet in the ring or the file, all of them taken
// by the ring (checked one by one).
inline constexpr std::size_t kBatchBytes = 64 * 1024;
extern char gBatch[kBatchBytes];
extern std::size_t gBatchUsed;
// Room in the ring for more texts, behind those collected. The reader only
// ever adds room, so a text that fits this fits; only one that does not
// needs a fresh look at the reader's index.
extern std::uint32_t gBatchRoom;
char* ReserveAfterFlush();
void CommitAfterLook(std::size_t length);

inline char* ReserveExtractionText(std::size_t most) {
    if (gBatchUsed + most > kBatchBytes) return ReserveAfterFlush();
    return gBatch + gBatchUsed;
}

inline void CommitExtractionText(std::size_t length) {
    if (gBatchUsed == 0 || length > gBatchRoom) return CommitAfterLook(length);
    gBatchUsed += length;
    gBatchRoom -= static_cast<std::uint32_t>(length);
}

// One byte to the ring only, never to the file (the raw output modes).
inline void PutExtractionByte(std::uint8_t byte) {
    PutExtractionData(&byte, 1);
}

// Time stamp of a sample: sample number / rate in Hz, printed with "%f".
inline double SamplesToSeconds(std::int64_t sample, std::int32_t rateHz) {
    return static_cast<double>(sample) / static_cast<double>(rateHz);
}

// Room for the time stamp text: "%f" of any sample number / rate.
inline constexpr std::size_t kTimeTextRoom = text::SampleTimeFormat::kRoom;

// Writes the time stamp of a sample ("%f" of SamplesToSeconds) at out, which
// has kTimeTextRoom bytes, and returns its length.
inline std::size_t TimeText(char* out, std::int64_t sample, std::int32_t rateHz) {
    const int n = text::formatFixed6(out, kTimeTextRoom, SamplesToSeconds(sample, rateHz));
    return n <= 0                                        ? 0
           : static_cast<std::size_t>(n) < kTimeTextRoom ? static_cast<std::size_t>(n)
                                                         : kTimeTextRoom - 1;
}

// ---- The StartExtraction frame ---------------------------------------------

// What the worker thread needs from the bus part.
// The ClockMode that streams the raw pod bytes at the RateCode's rate.
inline constexpr std::uint32_t kClockModeRaw = 2;

// A mask of raw pod bits (a WireMask) as the stream's blocks carry it: as it
// is in the raw clock mode, in channel order in the external clock modes,
// whose blocks the driver hands out in channel order.
inline std::uint8_t StreamMask(std::uint8_t podMask, std::uint32_t clockMode) {
    return clockMode == kClockModeRaw ? podMask : podByteToChannels(podMask);
}

struct BusPart {
    std::uint32_t rateCode = 0;               // RateCode of the stream
    std::uint32_t clockMode = kClockModeRaw;  // ClockMode of the stream
    // Where each StreamBuffer is taken (at least kStreamBlockBytes).
    std::uint8_t* streamBlock = nullptr;
    // Runs once on the worker thread before its loop; may be null.
    void (*prepare)() = nullptr;
    // Runs on the worker thread after each block has arrived in streamBlock.
    void (*decodeBlock)() = nullptr;
};

// The plug-in's lock on its starts and stops. StartExtraction holds one for
// its whole run, from before PreparePod until StartStreaming has returned;
// StopExtraction holds it too. Starts and stops called from two threads at
// once are so served one after the other, and no start's reset of the bus
// part races with another start's worker.
class ExtractionLock {
  public:
    ExtractionLock();
    ~ExtractionLock();
    ExtractionLock(const ExtractionLock&) = delete;
    ExtractionLock& operator=(const ExtractionLock&) = delete;

  private:
    std::unique_lock<std::mutex> lock_;
};

// First step of StartExtraction: ends a run that is still going (a second
// start without a stop between them: its stream, then its worker), then
// InitializeKQExtractor(pod, kBusId). False when no pod could be prepared
// (StartExtraction then returns 0 at once).
bool PreparePod(const ExtractionLock& held, std::uint32_t pod);

// Last steps of StartExtraction, after the bus set-up: starts the stream and
// the worker thread. Returns StartExtraction's result: 1 started; 0 when the
// stream could not be started (then no worker runs).
std::int32_t StartStreaming(const ExtractionLock& held, const BusPart& bus);

}  // namespace veltra::extractor
