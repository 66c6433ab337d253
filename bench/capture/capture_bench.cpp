// The triggered capture's time-critical code:
//   - the trigger engine searching blocks for each trigger type;
//   - the whole capture path of one block (data handler, then engine), 8
//     and 16 channels;
//   - RotateBuffer on 1 GiB, against a plain copy of the same size.
//
// "x_top_rate" is the samples handled per second as a multiple of the pod's
// top rate of 24 million samples a second; the target is at least 10 for
// every trigger type. "x_plain_copy" is the rotation's time over that of one
// copy of the buffer into a second one (which the rotation does without).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "capture/capture_handlers.h"
#include "capture/capture_state.h"
#include "capture/rotate_buffer.h"
#include "capture/trigger_engine.h"
#include "link/channel_maps.h"

namespace {

using namespace veltra;

constexpr double kTopRateHz = 24e6;
constexpr std::uint32_t kBlock = 65536;
constexpr std::uint32_t kBlocks = 16;

enum class Trigger { Immediate, Steps, Rising, Falling, BeforeBlock };

// A capture that searches without end: the samples never complete the
// trigger (the immediate ones trigger on the first sample, as they must).
void setUp(CaptureState& cs, CaptureEngine& e, std::vector<std::uint32_t>& buf, Trigger t) {
    std::mt19937 rng(7);
    buf.resize(kBlocks * kBlock);
    const std::uint32_t code = t == Trigger::Rising ? 50u : 150u;
    for (auto& w : buf) w = (rng() & 0xFF7Fu) | code << 16 | code << 24;
    cs = CaptureState{};
    cs.poststore = cs.poststoreBase = 65536;
    cs.analogTriggerLevel = 100;
    e = CaptureEngine{};
    e.buffer = buf.data();
    e.bufferWords = kBlocks * kBlock;
    e.channelFlags = kDigitalLow;
    e.analogChannel = 1;
    switch (t) {
        case Trigger::Immediate:
            e.triggerType = 0;
            break;
        case Trigger::BeforeBlock:
            e.triggerType = 3;
            break;
        case Trigger::Rising:
            e.triggerType = 1;
            e.armState = 0xFF;
            break;
        case Trigger::Falling:
            e.triggerType = 2;
            break;
        case Trigger::Steps:
            e.triggerType = 1;
            cs.triggerStepCount = 3;
            cs.triggerMask[0] = cs.triggerValue[0] = 0x1;
            cs.triggerMask[1] = cs.triggerValue[1] = 0x2;
            cs.triggerMask[2] = cs.triggerValue[2] = 0x80;  // never set
            break;
    }
}

void report(benchmark::State& state, double samples) {
    state.counters["samples_per_s"] = benchmark::Counter(samples, benchmark::Counter::kIsRate);
    state.counters["x_top_rate"] =
        benchmark::Counter(samples / kTopRateHz, benchmark::Counter::kIsRate);
}

void BM_Engine(benchmark::State& state, Trigger t) {
    CaptureState cs;
    CaptureEngine e;
    std::vector<std::uint32_t> buf;
    setUp(cs, e, buf, t);
    std::uint32_t at = 0;
    double samples = 0;
    for (auto _ : state) {
        // Searching again each block: the engine's work before a trigger.
        cs.triggered = 0;
        e.digitalWrite = at + kBlock == e.bufferWords ? 0 : at + kBlock;
        e.nextUnexamined = at;
        benchmark::DoNotOptimize(ProcessCaptureBlock(cs, e, at, kBlock));
        at = e.digitalWrite;
        samples += kBlock;
    }
    report(state, samples);
}

void BM_CapturePath(benchmark::State& state, bool sixteen) {
    buildChannelMaps();
    CaptureState cs;
    CaptureEngine e;
    std::vector<std::uint32_t> buf;
    setUp(cs, e, buf, Trigger::Steps);
    e.channelFlags = sixteen ? kDigitalBits : kDigitalLow;
    std::vector<std::uint8_t> block(kCaptureBlockBytes);
    std::mt19937 rng(9);
    for (auto& b : block) b = static_cast<std::uint8_t>(rng() & 0x7F);
    double samples = 0;
    for (auto _ : state) {
        cs.triggered = 0;
        e.skipCounter = 0;
        benchmark::DoNotOptimize(
            captureDigitalBlock(cs, e, gChannelMaps, block.data(), kCaptureBlockBytes));
        samples += sixteen ? kCaptureBlockBytes / 2 : kCaptureBlockBytes;
    }
    report(state, samples);
}

constexpr std::size_t kGiBWords = std::size_t{1} << 28;

double secondsOf(auto&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_RotateBuffer1GiB(benchmark::State& state) {
    std::unique_ptr<std::uint32_t[]> buf(new std::uint32_t[kGiBWords]);
    std::memset(buf.get(), 1, kGiBWords * 4);
    CaptureState cs;
    double rotating = 0;
    std::int64_t rounds = 0;
    for (auto _ : state) {
        // 3/7 of the way round: many long cycles of blocks.
        cs.bufferStart =
            static_cast<std::uint32_t>(kGiBWords / 7 * 3) / kRotationBlock * kRotationBlock;
        rotating +=
            secondsOf([&] { RotateBuffer(cs, buf.get(), static_cast<std::uint32_t>(kGiBWords)); });
        benchmark::DoNotOptimize(buf[0]);
        ++rounds;
    }
    std::unique_ptr<std::uint32_t[]> copy(new std::uint32_t[kGiBWords]);
    std::memset(copy.get(), 0, kGiBWords * 4);  // its pages exist before the timing
    const double copying = secondsOf([&] { std::memcpy(copy.get(), buf.get(), kGiBWords * 4); });
    benchmark::DoNotOptimize(copy[kGiBWords - 1]);
    state.counters["x_plain_copy"] = rotating / static_cast<double>(rounds) / copying;
}

BENCHMARK_CAPTURE(BM_Engine, Immediate, Trigger::Immediate);
BENCHMARK_CAPTURE(BM_Engine, Steps, Trigger::Steps);
BENCHMARK_CAPTURE(BM_Engine, RisingLevel, Trigger::Rising);
BENCHMARK_CAPTURE(BM_Engine, FallingLevel, Trigger::Falling);
BENCHMARK_CAPTURE(BM_Engine, BeforeBlock, Trigger::BeforeBlock);
BENCHMARK_CAPTURE(BM_CapturePath, Channels8, false);
BENCHMARK_CAPTURE(BM_CapturePath, Channels16, true);
BENCHMARK(BM_RotateBuffer1GiB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
