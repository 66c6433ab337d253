// The trigger engine of a triggered capture: it follows the circular
// SampleBuffer block by block, searches the new samples for the trigger,
// counts the post-store down and says when the capture is complete.
//
// It is a pure function of two state structs: the shared capture state
// (capture_state.h: the trigger steps, TriggerIndex, BufferStart, the write
// index, Poststore) and the CaptureEngine below, which holds what only the
// capture itself uses, the buffer it writes among it. It touches no device
// and no thread flag: the capture path runs the status check and clears the
// running flag when it is told that the capture is complete.
//
// The circle, in samples, while a capture writes round it:
//
//   0          BufferStart        write index               bufferWords
//   |  newest...  |  oldest ... ... newest  |  (next block)  |
//
// BufferStart and the write index move on in whole blocks. When the write
// index catches up with BufferStart, the oldest block is given up.
//
// Threads: the engine runs on the reader thread under the HandlerLock. The
// fields that CaptureStatus and GetActualCaptureLength read without the lock
// (CaptureLength, the triggered flag, TriggerIndex, BufferStart, the write
// index, Poststore and PoststoreBase) are written and read as whole atomic
// values (publish/observe, capture_state.h), so each read sees one value that a store
// left.
#pragma once

#include <cstdint>

#include "capture/capture_state.h"

namespace veltra {

// Trigger types: the mode argument of StartCapture AND 0x3F.
inline constexpr std::uint8_t kTriggerImmediate = 0;
inline constexpr std::uint8_t kTriggerRising = 1;
inline constexpr std::uint8_t kTriggerFalling = 2;  // also every other type but 0, 1 and 3
inline constexpr std::uint8_t kTriggerBeforeBlock = 3;

// Step count that keeps the engine out: no trigger, no CaptureLength, no
// end; only the write index and BufferStart follow the blocks round (once
// round, BufferStart is the write index: the oldest block is the next one
// overwritten).
inline constexpr std::int32_t kEngineOff = -1;
inline constexpr std::int32_t kSkippedBlocks = 2;
inline constexpr std::uint32_t kAnalogChannel1 = 1;  // analog channel selector of CH1

// Channel flags: the chan argument of StartCapture.
inline constexpr std::uint32_t kDigitalLow = 0x1;   // channels 0-7
inline constexpr std::uint32_t kDigitalHigh = 0x2;  // with kDigitalLow: channels 8-15
inline constexpr std::uint32_t kDigitalBits = 0x3;
inline constexpr std::uint32_t kAnalogCh1 = 0x4;
inline constexpr std::uint32_t kAnalogCh2 = 0x8;  // with kAnalogCh1: both channels
inline constexpr std::uint32_t kAnalogBits = 0xC;

// What only the capture uses, beside the shared capture state.
struct CaptureEngine {
    // The buffer the capture was started on and its length in words. The
    // handlers write it, the engine searches it and the stop turns it,
    // whatever the host makes, deletes or loads as the current buffer
    // meanwhile: a capture never follows SampleBuffer or BigBufferLength
    // once it runs.
    std::uint32_t* buffer = nullptr;
    std::uint32_t bufferWords = 0;
    std::uint32_t channelFlags = 0;    // the channels captured (bits as above)
    std::uint8_t triggerType = 0;      // mode AND 0x3F
    std::uint32_t analogChannel = 0;   // 1 CH1 (bits 16-23), anything else CH2 (bits 24-31)
    std::uint32_t armState = 0;        // compared with the level: is the level trigger armed?
    std::int32_t skipCounter = 0;      // blocks still to pass over unsearched
    std::uint32_t digitalWrite = 0;    // SampleWord index the digital handler writes next
    std::uint32_t analogWrite = 0;     // SampleWord index the analog handler writes next
    std::uint32_t nextUnexamined = 0;  // first SampleWord not yet given to the engine
    std::uint8_t firstBlock = 0;       // 1 until the analog handler took its first block
    std::uint8_t wrapped = 0;          // 1 once a capture with the engine off came round
};

extern CaptureEngine gEngine;

// What a block did to the capture.
enum class BlockOutcome {
    Continue,  // the capture goes on
    Complete,  // the post-store is done: run the status check, clear the running flag
};

// The engine's work for the n SampleWords from index first of the capture's
// buffer (the next-unexamined index), all written by now. first + n never
// passes its bufferWords.
BlockOutcome ProcessCaptureBlock(CaptureState& cs, CaptureEngine& e, std::uint32_t first,
                                 std::uint32_t n);

// Samples from the write index forward round the circle to BufferStart: the
// capture's bufferWords when the two are equal.
std::uint32_t CaptureRoomLeft(const CaptureState& cs, const CaptureEngine& e);

}  // namespace veltra
