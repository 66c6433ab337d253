// The capture state: the current sample buffer and the variables that say how
// large it is, how much of it holds data, where the trigger lies and how far an
// activity has come. Defined once for the whole driver; the capture, streaming
// and generator starts write it, display scaling, the files, editing, counting
// and the decoders read it.
//
// Process-wide, zero at load. BigBufferLength is what the last start or
// MakeBuffer said; a streaming start sets it without giving a buffer, so it
// may exceed the current buffer. Whatever indexes the current buffer takes its
// bound from currentBufferWords(), which also counts the buffer's own size.
//
// The current buffer is the host's: an activity that runs never follows it.
// A capture writes the buffer it was started on (CaptureEngine::buffer,
// trigger_engine.h), the generator plays its pattern (generator_state.h), so
// a buffer made, deleted or loaded meanwhile changes only what the host's
// own functions read. The figures that a running activity publishes here
// (CaptureLength, TriggerIndex, BufferStart, the write index, Poststore) are
// of its buffer.
//
// Buffer forms: in the plain form each word is one SampleWord (bits 0-15
// digital channels, 16-23 analog channel 1, 24-31 analog channel 2). In the SG
// form each word holds two 16-bit samples, sample 2w in bits 16-31 and sample
// 2w + 1 in bits 0-15; bigBufferLength and captureLength then count words.
#pragma once

#include <atomic>
#include <cstdint>

namespace veltra {

inline constexpr int kMaxTriggerSteps = 8;

struct CaptureState {
    std::uint32_t* sampleBuffer = nullptr;  // SampleBuffer: the current buffer (either form)
    // The buffer whose own size is known (set with setSampleBuffer) and that
    // size in words.
    std::uint32_t* sizedBuffer = nullptr;
    std::uint32_t sizedBufferWords = 0;
    std::uint32_t* secondBuffer = nullptr;  // SecondBuffer: bigBufferLength SampleWords, or none
    std::uint32_t bigBufferLength = 0;      // BigBufferLength: capacity in words
    std::uint32_t captureLength = 0;        // CaptureLength: words that hold data
    std::uint32_t triggerIndex = 0;         // TriggerIndex: sample index of the trigger
    std::uint32_t bufferStart = 0;    // BufferStart: oldest valid sample while filled circularly
    std::uint32_t dptr = 0;           // Dptr: the generator's read position (word index)
    std::uint32_t poststore = 0;      // Poststore: samples still to capture or send
    std::uint32_t poststoreBase = 0;  // PoststoreBase: Poststore at the start or re-arm

    std::uint32_t triggerMask[kMaxTriggerSteps] = {};   // TriggerStep masks
    std::uint32_t triggerValue[kMaxTriggerSteps] = {};  // TriggerStep values
    std::int32_t triggerStepCount = 0;   // 0 level or immediate trigger, -1 engine off
    std::uint32_t triggerStepIndex = 0;  // the step the trigger engine waits for
    std::uint8_t triggered = 0;          // 1 once the trigger was found (generator: started)
    std::uint32_t writeIndex = 0;        // end of the last block taken into account

    std::uint32_t analogTriggerLevel = 0;  // trigger level (analog code) of the last StartCapture
};

extern CaptureState gCapture;

// Whole-value access to the capture variables that one thread writes while
// another reads them for a status figure (relaxed: nothing else is published
// through them).
template <class T>
inline void publish(T& field, T value) {
    std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}
template <class T>
inline T observe(T& field) {
    return std::atomic_ref<T>(field).load(std::memory_order_relaxed);
}

// Makes buf, of words words, the current buffer (a made one, or the one a
// caller hands to a start with its length).
inline void setSampleBuffer(std::uint32_t* buf, std::uint32_t words) {
    gCapture.sampleBuffer = buf;
    gCapture.sizedBuffer = buf;
    gCapture.sizedBufferWords = buf ? words : 0;
}

// Words that the current buffer itself holds: its size when known, else
// BigBufferLength (a buffer set without its size has that length).
inline std::uint32_t currentBufferCapacity() {
    if (!gCapture.sampleBuffer) return 0;
    return gCapture.sampleBuffer == gCapture.sizedBuffer ? gCapture.sizedBufferWords
                                                         : gCapture.bigBufferLength;
}

// Words of the current buffer that may be read or written: BigBufferLength,
// but never more than the buffer holds; none without a buffer.
inline std::uint32_t currentBufferWords() {
    const std::uint32_t capacity = currentBufferCapacity();
    return gCapture.bigBufferLength < capacity ? gCapture.bigBufferLength : capacity;
}

}  // namespace veltra
