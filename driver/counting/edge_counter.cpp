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

    std::uint32_t count(unsigned d) const {
        return lane[0][d] + lane[1][d] + lane[2][d] + lane[3][d];
    }

    // Adds, for every difference d, its count to each channel bit set in
    // map[d] (in d itself without a map); those bits stand for channels shift
    // to shift + 7.
    void spread(std::uint32_t out[kCountedChannels], int shift,
                const std::uint8_t* map = nullptr) const {
        for (unsigned d = 1; d < 256; ++d) {
            const std::uint32_t n = count(d);
            if (n == 0) continue;
            const unsigned bits = map != nullptr ? map[d] : d;
            for (int k = 0; k < 8; ++k)
                if (bits & (1u << k)) out[shift + k] += n;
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

std::uint32_t rawSample(const std::uint8_t* p, bool wide) {
    return wide ? p[0] | static_cast<std::uint32_t>(p[1]) << 8 : p[0];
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
    // A raw change of a pod byte lands on the channels its table gives.
    low.spread(add, 0, gChannelMaps.low);
    if constexpr (kWide) high.spread(add, 8, gChannelMaps.high);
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
    std::uint32_t previous = MapSignalOut(cs.previous) & width;
    if (cs.prime.load(std::memory_order_relaxed) != 0) {
        previous = rawSample(data, wide);
        cs.prime.store(0, std::memory_order_relaxed);
    }
    // A value with a bit that the masked sample cannot have never matches.
    const std::uint32_t mask = cs.mask & width;
    const bool never = (cs.value & ~mask) != 0;
    const std::uint32_t podMask = never ? 0 : MapSignalOut(mask);
    const std::uint32_t podValue = never ? 1 : MapSignalOut(cs.value);

    std::uint32_t add[kCountedChannels] = {};
    if (wide) {
        countRaw<true>(data, samples, previous, podMask, podValue, add);
    } else {
        countRaw<false>(data, samples, previous, podMask, podValue, add);
    }
    cs.previous = MapSignalIn(previous);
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
