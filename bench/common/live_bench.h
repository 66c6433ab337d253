// The harness of the live-decoder benchmarks: a worker-thread step run over
// whole blocks of synthesised pod samples, with its speed reported as a
// multiple of real time.
//
// Every live bench uses it the same way: build the samples (SampleBlocks for
// a waveform that grows until it covers the blocks), reset its decoder, then
// RunLiveBlocks with the block that the worker copies into and the decode
// step. The bench adds its own counters afterwards.
#ifndef VELTRA_BENCH_LIVE_BENCH_H
#define VELTRA_BENCH_LIVE_BENCH_H

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "extractor_exports.h"
#include "sim/waveform.h"

namespace veltra::bench {

// Takes all the text waiting in the plug-in's ring; returns its length.
inline std::uint64_t DrainText() {
    static std::vector<std::uint8_t> sink(32 << 20);
    const std::uint32_t n = ExtractionBufferCount();
    if (n) GetNextData(sink.data(), n);
    return n;
}

// The first `want` pod bytes of `wave`, calling addTraffic() until the
// waveform holds that many samples.
template <class AddTraffic>
std::vector<std::uint8_t> SampleBlocks(veltra::sim::Waveform& wave, std::size_t want,
                                       AddTraffic addTraffic) {
    while (wave.words().size() < want) addTraffic();
    std::vector<std::uint8_t> bytes = wave.podBytes();
    bytes.resize(want);
    return bytes;
}

// One benchmark iteration per block: the block of `samples` (cycled; its size
// is a whole number of blocks) is copied into `block`, which the worker does
// too, so the copy is timed, then step() decodes it. The ring is drained
// outside the timing each time the samples wrap, and at the end. `text` is
// the ring's text counted before the run.
//
// Counters: "x_realtime", seconds of pod samples decoded per second (at
// `rate` samples a second), and "text_per_block", bytes of text per block,
// to show that the traffic was decoded.
template <class Step>
void RunLiveBlocks(benchmark::State& state, const std::vector<std::uint8_t>& samples,
                   std::uint8_t* block, std::size_t blockSize, double rate, Step step,
                   std::uint64_t text = 0) {
    std::size_t at = 0;
    for (auto _ : state) {
        std::memcpy(block, samples.data() + at, blockSize);
        step();
        at = (at + blockSize) % samples.size();
        if (at == 0) {
            state.PauseTiming();
            text += DrainText();
            state.ResumeTiming();
        }
    }
    text += DrainText();
    const double samplesDone =
        static_cast<double>(state.iterations()) * static_cast<double>(blockSize);
    state.SetItemsProcessed(static_cast<std::int64_t>(samplesDone));
    state.counters["x_realtime"] =
        benchmark::Counter(samplesDone / rate, benchmark::Counter::kIsRate);
    state.counters["text_per_block"] =
        static_cast<double>(text) / static_cast<double>(state.iterations());
}

}  // namespace veltra::bench

#endif  // VELTRA_BENCH_LIVE_BENCH_H
