#include "counting/edge_counter.h"

#include <cstring>

#include "link/channel_maps.h"

namespace veltra {

CountingState gCounting;

namespace {

// The changes are gathered per call as a histogram of (previous XOR sample)
// over the qualifying samples, and only then spread over the channels: the
// per-sample work is one look-up and one increment, whatever the number of
// channels that changed. Four lanes, taken in turn, keep a run of equal
// differences (a quiet line: difference 0, again and again) from chaining
// every increment on the one before.
constexpr int kLanes = 4;

struct Histogram {
    std::uint32_t lane[kLanes][256];

    Histogram() { std::memset(lane, 0, sizeof lane); }

    // Adds, for every difference d, its count to each channel bit set in d;
    // the bits of d stand for channels shift to shift + 7.
    void spread(std::uint32_t out[kCountedChannels], int shift) const {
        for (unsigned d = 1; d < 256; ++d) {
            const std::uint32_t n = lane[0][d] + lane[1][d] + lane[2][d] + lane[3][d];
            if (n == 0) continue;
            for (int k = 0; k < 8; ++k)
                if (d & (1u << k)) out[shift + k] += n;
        }
    }
};

std::uint32_t sample8(const std::uint8_t* p) { return gChannelMaps.low[p[0]]; }

std::uint32_t sample16(const std::uint8_t* p) {
    return gChannelMaps.low[p[0]] | static_cast<std::uint32_t>(gChannelMaps.high[p[1]]) << 8;
}

void addToCounters(const std::uint32_t add[kCountedChannels]) {
    for (int k = 0; k < kCountedChannels; ++k)
        if (add[k] != 0) gCounting.counter[k].fetch_add(add[k], std::memory_order_relaxed);
}

}  // namespace

void countEdges(const std::uint8_t* data, std::size_t len) {
    CountingState& cs = gCounting;
    const bool wide = cs.width != 8;
    const std::size_t step = wide ? 2 : 1;
    const std::size_t samples = len / step;
    if (data == nullptr || samples == 0) return;

    std::uint32_t previous = cs.previous;
    if (cs.prime.load(std::memory_order_relaxed) != 0) {
        previous = wide ? sample16(data) : sample8(data);
        cs.prime.store(0, std::memory_order_relaxed);
    }
    const std::uint32_t mask = cs.mask;
    const std::uint32_t value = cs.value;

    Histogram low;
    std::uint32_t add[kCountedChannels] = {};
    if (!wide) {
        for (std::size_t i = 0; i < samples; ++i) {
            const std::uint32_t s = gChannelMaps.low[data[i]];
            low.lane[i % kLanes][previous ^ s] += (s & mask) == value ? 1u : 0u;
            previous = s;
        }
    } else {
        Histogram high;
        for (std::size_t i = 0; i < samples; ++i) {
            const std::uint32_t s = sample16(data + 2 * i);
            const std::uint32_t d = previous ^ s;
            const std::uint32_t q = (s & mask) == value ? 1u : 0u;
            low.lane[i % kLanes][d & 0xFF] += q;
            high.lane[i % kLanes][d >> 8] += q;
            previous = s;
        }
        high.spread(add, 8);
    }
    low.spread(add, 0);
    cs.previous = previous;
    addToCounters(add);
}

void countWordEdges(const std::uint32_t* samples, std::size_t n, std::uint32_t out[kCountedChannels]) {
    if (samples == nullptr || n == 0) return;
    Histogram low;
    Histogram high;
    std::uint32_t previous = samples[0] & 0xFFFF;
    for (std::size_t j = 0; j < n; ++j) {
        const std::uint32_t s = samples[j] & 0xFFFF;
        const std::uint32_t d = previous ^ s;
        ++low.lane[j % kLanes][d & 0xFF];
        ++high.lane[j % kLanes][d >> 8];
        previous = s;
    }
    low.spread(out, 0);
    high.spread(out, 8);
}

}  // namespace veltra
