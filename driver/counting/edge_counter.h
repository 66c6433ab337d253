// The edge counters: how often each digital channel changed level.
//
// CountEdges takes raw pod samples (one byte a sample for 8 channels, two for
// 16), turns each into channel order with the channel tables and counts, per
// channel, the changes from the previous sample. A change is counted when the
// sample after it qualifies, (sample AND mask) == value; the sample before it
// need not. The previous sample carries over from call to call, so a change
// that falls between two transfers is counted once. With the prime flag set,
// the first sample of the next call becomes the previous one, so a count
// starts with no edge.
//
// Writers: the counting thread while a count runs, otherwise the caller of
// CountEdges. Readers: GetPulseCount on any thread, at any time. Each counter
// is an unsigned 32-bit atomic word (it wraps after 2^32 edges); the sixteen
// are read one by one, not as one snapshot. The rest of the state has one
// writer at a time and no concurrent reader.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace veltra {

inline constexpr int kCountedChannels = 16;

struct CountingState {
    std::atomic<std::uint32_t> counter[kCountedChannels] = {};  // EdgeCounter k: channel k

    // CountQualifier: a sample qualifies when (sample AND mask) == value.
    std::uint32_t mask = 0;
    std::uint32_t value = 0;
    // CountWidth: 8, one pod byte a sample; anything else, two.
    std::uint8_t width = 0;

    std::uint32_t previous = 0;           // channel-order value of the last sample looked at
    std::atomic<std::uint32_t> prime{0};  // set: the next call's first sample becomes `previous`
};

extern CountingState gCounting;

// Counts the changes in len bytes of raw pod samples into gCounting. In the
// 16-bit form only whole byte pairs are counted (a trailing odd byte is not a
// sample).
void countEdges(const std::uint8_t* data, std::size_t len);

// Adds to out[k] the changes of bit k (k = 0 to 15) between consecutive words
// of samples[0 .. n-1]; bits 16-31 are not looked at.
void countWordEdges(const std::uint32_t* samples, std::size_t n,
                    std::uint32_t out[kCountedChannels]);

}  // namespace veltra
