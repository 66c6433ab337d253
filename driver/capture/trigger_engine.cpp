#include "capture/trigger_engine.h"

#include <algorithm>
#include <limits>

namespace veltra {

CaptureEngine gEngine{};

namespace {

constexpr std::uint32_t kNotFound = std::numeric_limits<std::uint32_t>::max();

// The step sequence over p[0..n). Between the match of step k - 1 and that
// of step k every sample must still match step k - 1; a sample that breaks
// it sends the search back to step 0 (that sample is not tried on step 0).
// A sample that matches step k counts even when it breaks step k - 1.
//
// The walk from step to step is one chain through every sample, so its step
// is kept to a few instructions without branches: first the match of every
// step is worked out for a slice of samples (loops the compiler vectorises),
// giving per sample a word with bit j + 1 set when the sample matches step j
// and bit 0 always set; then, at step k, bit k + 1 says "matches step k" and
// bit k "still holds step k - 1" (always true at step 0).
// Marks in out[i] the samples of q[0..len) that match (mask, value) with
// bit. With len the whole slice the trip count is fixed, which lets the
// compiler vectorise the loop at its usual optimisation level.
template <std::uint32_t kSlice>
void markMatches(std::uint16_t* out, const std::uint32_t* q, std::uint32_t len, std::uint32_t mask,
                 std::uint32_t value, std::uint16_t bit) {
    if (len == kSlice) {
        for (std::uint32_t i = 0; i < kSlice; ++i)
            out[i] = static_cast<std::uint16_t>(out[i] | ((q[i] & mask) == value ? bit : 0));
    } else {
        for (std::uint32_t i = 0; i < len; ++i)
            out[i] = static_cast<std::uint16_t>(out[i] | ((q[i] & mask) == value ? bit : 0));
    }
}

std::uint32_t searchSteps(CaptureState& cs, const std::uint32_t* p, std::uint32_t n) {
    constexpr std::uint32_t kSlice = 512;
    const auto count = static_cast<std::uint32_t>(cs.triggerStepCount);
    std::uint32_t k = cs.triggerStepIndex < count ? cs.triggerStepIndex : 0;
    std::uint16_t matches[kSlice];
    for (std::uint32_t base = 0; base < n; base += kSlice) {
        const std::uint32_t len = std::min(kSlice, n - base);
        for (std::uint32_t i = 0; i < kSlice; ++i) matches[i] = 1;
        for (std::uint32_t j = 0; j < count; ++j)
            markMatches<kSlice>(matches, p + base, len, cs.triggerMask[j], cs.triggerValue[j],
                                static_cast<std::uint16_t>(2u << j));
        for (std::uint32_t i = 0; i < len; ++i) {
            // Bit 1: matches step k; bit 0: still holds step k - 1.
            const std::uint32_t v = matches[i] >> k;
            const std::uint32_t next = v >> 1 & 1;
            const std::uint32_t keep = (v | next) & 1;
            k = (k & (0u - keep)) + next;
            if (k == count) {
                cs.triggerStepIndex = k;
                return base + i;
            }
        }
    }
    cs.triggerStepIndex = k;
    return kNotFound;
}

// The level triggers compare the code in its own bit position with
// thresholds shifted there after unsigned 32-bit arithmetic, so that near the
// ends of the code range (rising below 2, falling above 253) the arming
// threshold wraps exactly as those levels have always behaved.
std::uint32_t searchRising(const std::uint32_t* p, std::uint32_t n, std::uint32_t level,
                           unsigned shift, std::uint32_t& arm) {
    const std::uint32_t field = 0xFFu << shift;
    const std::uint32_t at = level << shift;
    const std::uint32_t below = (level - 2) << shift;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t c = p[i] & field;
        if (arm > level) {
            if (c < below) arm = level - 1;  // armed; this sample is used up
        } else if (c > at) {
            return i;
        }
    }
    return kNotFound;
}

std::uint32_t searchFalling(const std::uint32_t* p, std::uint32_t n, std::uint32_t level,
                            unsigned shift, std::uint32_t& arm) {
    const std::uint32_t field = 0xFFu << shift;
    const std::uint32_t at = level << shift;
    const std::uint32_t above = (level + 2) << shift;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t c = p[i] & field;
        if (arm < level) {
            if (c > above) arm = level + 1;
        } else if (c < at) {
            return i;
        }
    }
    return kNotFound;
}

// The trigger among the n samples from first, as a buffer index.
std::uint32_t searchTrigger(CaptureState& cs, CaptureEngine& e, std::uint32_t first,
                            std::uint32_t n) {
    const std::uint32_t* p = e.buffer + first;
    if (e.triggerType == kTriggerImmediate) return n > 0 ? first : kNotFound;
    if (cs.triggerStepCount > 0) {
        const std::uint32_t i = searchSteps(cs, p, n);
        return i == kNotFound ? kNotFound : first + i;
    }
    if (e.triggerType == kTriggerBeforeBlock) return first > 0 ? first - 1 : first;
    const unsigned shift = e.analogChannel == kAnalogChannel1 ? 16 : 24;
    const std::uint32_t level = cs.analogTriggerLevel;
    const std::uint32_t i = e.triggerType == kTriggerRising
                                ? searchRising(p, n, level, shift, e.armState)
                                : searchFalling(p, n, level, shift, e.armState);
    return i == kNotFound ? kNotFound : first + i;
}

// The block is taken into account: the write index (and, when it catches up,
// BufferStart) moves on by the block.
void advance(CaptureState& cs, CaptureEngine& e, std::uint32_t blockLength) {
    const std::uint32_t write = e.digitalWrite == 0 ? 0 : cs.writeIndex + blockLength;
    publish(cs.writeIndex, write);
    if (write == cs.bufferStart) {
        std::uint32_t start = cs.bufferStart + blockLength;
        if (start >= e.bufferWords) start = 0;
        publish(cs.bufferStart, start);
    }
    e.nextUnexamined = e.digitalWrite;
}

// With the engine off nothing is counted or searched and the capture never
// ends by itself, but the write index follows the blocks so that the oldest
// sample can be found (and the stop can turn the buffer oldest first). Once
// the buffer has been filled, the oldest sample is the first of the block
// that the next one overwrites: the capture runs until it is stopped, and
// whatever block it ends with is whole.
void followCircle(CaptureState& cs, CaptureEngine& e, std::uint32_t blockLength) {
    const std::uint32_t write = e.digitalWrite == 0 ? 0 : cs.writeIndex + blockLength;
    publish(cs.writeIndex, write);
    if (write == 0) e.wrapped = 1;
    if (e.wrapped != 0) publish(cs.bufferStart, write);
    e.nextUnexamined = e.digitalWrite;
}

}  // namespace

std::uint32_t CaptureRoomLeft(const CaptureState& cs, const CaptureEngine& e) {
    if (cs.bufferStart > cs.writeIndex) return cs.bufferStart - cs.writeIndex;
    return e.bufferWords - cs.writeIndex + cs.bufferStart;
}

BlockOutcome ProcessCaptureBlock(CaptureState& cs, CaptureEngine& e, std::uint32_t first,
                                 std::uint32_t n) {
    // Nothing outside the buffer is ever searched.
    if (!e.buffer || first > e.bufferWords || n > e.bufferWords - first)
        return BlockOutcome::Continue;
    const std::uint32_t block = n;
    if (cs.triggerStepCount == kEngineOff) {
        followCircle(cs, e, block);
        return BlockOutcome::Continue;
    }
    // MakeBuffer may have set CaptureLength to its own length meanwhile.
    const std::uint32_t had = observe(cs.captureLength);
    publish(cs.captureLength, had + std::min(block, e.bufferWords - std::min(had, e.bufferWords)));

    if (e.skipCounter > 0) {
        --e.skipCounter;
    } else if (cs.triggered != 0) {
        std::uint32_t post = cs.poststore;
        if (post >= block) post -= block;
        publish(cs.poststore, post);
        if (post < block) return BlockOutcome::Complete;
    } else if (const std::uint32_t t = searchTrigger(cs, e, first, n); t != kNotFound) {
        publish(cs.triggerIndex, t);
        // A trigger with more room ahead than the post-store asks for fills
        // the buffer: the post-store grows to the room less this block.
        const std::uint32_t room = CaptureRoomLeft(cs, e);
        if (cs.poststore < room) {
            publish(cs.poststore, room - block);
            publish(cs.poststoreBase, room - block);
        }
        publish(cs.triggered, std::uint8_t{1});
    }
    advance(cs, e, block);
    return BlockOutcome::Continue;
}

}  // namespace veltra
