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

// The channel tables are bit permutations (once built; zero before), so the
// counting runs on the raw pod samples: the change between two samples in
// channel order is the channel-order image of their raw change, and a
// qualifier on channel bits is the same qualifier on the pod bits they come
// from. Only the histogram is turned into channel order, once per call.
bool tablesBuilt() {
    return gChannelMaps.low[0xFF] == 0xFF && gChannelMaps.high[0xFF] == 0xFF;
}

std::uint32_t toPod(std::uint32_t channels) {
    return gChannelMaps.inverseLow[channels & 0xFF] |
           gChannelMaps.inverseHigh[(channels >> 8) & 0xFF] << 8;
}

std::uint32_t toChannels(std::uint32_t pod) {
    return gChannelMaps.low[pod & 0xFF] |
           static_cast<std::uint32_t>(gChannelMaps.high[(pod >> 8) & 0xFF]) << 8;
}

std::uint32_t rawSample(const std::uint8_t* p, bool wide) {
    return wide ? p[0] | static_cast<std::uint32_t>(p[1]) << 8 : p[0];
}

// Spreads a histogram of raw changes of one pod byte over the channels that
// byte carries.
void spreadPod(const Histogram& h, const std::uint8_t map[256], int shift,
               std::uint32_t out[kCountedChannels]) {
    Histogram mapped;
    for (unsigned d = 1; d < 256; ++d)
        for (int l = 0; l < kLanes; ++l) mapped.lane[l][map[d]] += h.lane[l][d];
    mapped.spread(out, shift);
}

void addToCounters(const std::uint32_t add[kCountedChannels]) {
    for (int k = 0; k < kCountedChannels; ++k)
        if (add[k] != 0) gCounting.counter[k].fetch_add(add[k], std::memory_order_relaxed);
}

template <bool kWide>
void countRaw(const std::uint8_t* data, std::size_t samples, std::uint32_t& previous,
              std::uint32_t podMask, std::uint32_t podValue, std::uint32_t add[kCountedChannels]) {
    Histogram low;
    Histogram high;
    for (std::size_t i = 0; i < samples; ++i) {
        const std::uint32_t r = rawSample(data + (kWide ? 2 * i : i), kWide);
        const std::uint32_t d = previous ^ r;
        const std::uint32_t q = (r & podMask) == podValue ? 1u : 0u;
        low.lane[i % kLanes][d & 0xFF] += q;
        if constexpr (kWide) high.lane[i % kLanes][d >> 8] += q;
        previous = r;
    }
    spreadPod(low, gChannelMaps.low, 0, add);
    if constexpr (kWide) spreadPod(high, gChannelMaps.high, 8, add);
}

}  // namespace

void countEdges(const std::uint8_t* data, std::size_t len) {
    CountingState& cs = gCounting;
    const bool wide = cs.width != 8;
    const std::size_t step = wide ? 2 : 1;
    const std::size_t samples = len / step;
    if (data == nullptr || samples == 0) return;
    const std::uint32_t width = wide ? 0xFFFF : 0xFF;

    if (!tablesBuilt()) {
        // Every sample reads as 0 through zero tables: nothing ever changes.
        cs.previous = 0;
        cs.prime.store(0, std::memory_order_relaxed);
        return;
    }
    std::uint32_t previous = toPod(cs.previous) & width;
    if (cs.prime.load(std::memory_order_relaxed) != 0) {
        previous = rawSample(data, wide);
        cs.prime.store(0, std::memory_order_relaxed);
    }
    // A value with a bit that the masked sample cannot have never matches.
    const std::uint32_t mask = cs.mask & width;
    const bool never = (cs.value & ~mask) != 0;
    const std::uint32_t podMask = never ? 0 : toPod(mask);
    const std::uint32_t podValue = never ? 1 : toPod(cs.value);

    std::uint32_t add[kCountedChannels] = {};
    if (wide) {
        countRaw<true>(data, samples, previous, podMask, podValue, add);
    } else {
        countRaw<false>(data, samples, previous, podMask, podValue, add);
    }
    cs.previous = toChannels(previous);
    addToCounters(add);
}

void countWordEdges(const std::uint32_t* samples, std::size_t n,
                    std::uint32_t out[kCountedChannels]) {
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
