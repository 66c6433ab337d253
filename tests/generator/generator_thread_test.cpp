// The generator end to end: the exports start the writer thread on a
// simulated pod running the generator image, which plays EP 0x02 at the
// record's rate and keeps every byte it played. The tests turn those bytes
// back into samples through the pod's wiring and compare them with the
// pattern, sample for sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "capture/capture_state.h"
#include "driver_pod_bus.h"
#include "generator/generator_state.h"
#include "generator/gpif_waveforms.h"
#include "generator/writer_threads.h"
#include "generator_pod_fixture.h"
#include "link/channel_maps.h"
#include "link/pod_identity.h"
#include "link/pod_link.h"
#include "link/transfer_queue.h"
#include "pod_wiring.h"
#include "random_pattern.h"
#include "sim/pod/generator_behaviour.h"
#include "stream/worker_flags.h"
#include "stream/worker_threads.h"
#include "veltra.h"

namespace {

using namespace veltra;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Words = std::vector<std::uint32_t>;
using Samples = std::vector<std::uint16_t>;
using gentest::highPod;
using gentest::lowPod;
using gentest::patternSamples;
using gentest::pinSamples;
using gentest::randomWords;

constexpr std::uint32_t kTransfer = 65536;

class Generator : public gentest::GeneratorPodTest {
  protected:
    static bool waitEnded() {
        return waitFor([] { return gWorkerFlags.allStopped.load() == 1; });
    }

    void withGenerator(const std::function<void(sim::GeneratorBehaviour&)>& f) {
        pod->withBehaviour([&](sim::PodBehaviour* b) {
            auto* g = dynamic_cast<sim::GeneratorBehaviour*>(b);
            ASSERT_NE(g, nullptr) << "the generator image is not running";
            f(*g);
        });
    }
    Bytes played() {
        Bytes out;
        withGenerator([&](sim::GeneratorBehaviour& g) { out = g.played(); });
        return out;
    }
    std::size_t playedBytes() {
        std::size_t n = 0;
        withGenerator([&](sim::GeneratorBehaviour& g) { n = g.played().size(); });
        return n;
    }
    // The commands on EP 0x01 since the last clearRecords().
    std::vector<Bytes> commands() const {
        std::vector<Bytes> out;
        for (const auto& c : pod->commandLog()) out.push_back(c.bytes);
        return out;
    }

    struct Status {
        std::uint8_t status = 0xEE, running = 0xEE, started = 0xEE, percent = 0xEE;
        int result = -1;
    };
    static Status status() {
        Status s;
        s.result = GenerateStatus(&s.status, &s.running, &s.started, &s.percent);
        return s;
    }

    // Stopped (StopGenerate reaps a writer that ended by itself), with every
    // transfer collected and the thread gone.
    static void expectAllReaped() {
        EXPECT_EQ(StopGenerate(), 1);
        EXPECT_EQ(liveWorkers(), 0);
        EXPECT_EQ(gWorkerFlags.allStopped.load(), 1);
        for (int i = 0; i < TransferQueue::kEntries; ++i)
            EXPECT_EQ(DigitalTransferQueue.contexts[i], nullptr)
                << "transfer " << i << " never collected";
    }
};

// Width 8 at 1 MHz on the internal clock, two whole transfers.
TEST_F(Generator, OneMegahertzTwoTransfersOnce) {
    const std::uint32_t n = 2 * kTransfer;
    Words values = randomWords(n, 1);
    const std::uint32_t idle = values[n - 3];
    ASSERT_EQ(StartGenerate(8, 17, 0x80, values.data(), n), 1);

    EXPECT_EQ(values[n - 2], idle);
    EXPECT_EQ(values[n - 1], idle);
    const std::vector<Bytes> cmds = commands();
    ASSERT_FALSE(cmds.empty());
    EXPECT_EQ(cmds.back(),
              (Bytes{0x01, 0x01, 0x01, 0x01, 0x01, 0x17, 0x18, 0x3C, 0x07, 0x02, 0x02,
                     0x02, 0x02, 0x02, 0x02, 0x07, 0x00, 0xE3, 0xE3, 0xE3, 0xE3, 0xE3,
                     0xE0, 0xE2, 0xE3, 0x3F, 0x47, 0x00, 0x00, 0x00, 0x00, 0x36, 0x3F}));
    EXPECT_EQ(pod->altSetting(), 1);

    ASSERT_TRUE(waitEnded());
    EXPECT_EQ(gCapture.poststore, 0u);
    EXPECT_EQ(gCapture.bigBufferLength, n);
    const Status s = status();
    EXPECT_EQ(s.running, 0);
    EXPECT_EQ(s.started, 1);
    EXPECT_EQ(s.percent, 100);
    EXPECT_EQ(s.status & 0x01, 0x01) << "the pod generates";

    // Behind the pattern the writer had queued idle transfers only.
    for (int i = 2; i < TransferQueue::kEntries; ++i) {
        const std::uint8_t* b = DigitalTransferQueue.buffers[i];
        ASSERT_TRUE(
            std::all_of(b, b + kTransfer, [&](std::uint8_t v) { return v == lowPod(idle & 0xFF); }))
            << "transfer " << i;
    }
    const Samples pins = pinSamples(played(), 8);
    const Samples want = patternSamples(values, 8, false);
    ASSERT_GE(pins.size(), want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), pins.begin()));
    withGenerator([](sim::GeneratorBehaviour& g) {
        EXPECT_DOUBLE_EQ(sim::generatorSampleRate(g.record()), 1e6);
    });
    expectAllReaped();
}

TEST_F(Generator, TopRateSendsItsRecordUnchanged) {
    Words values = randomWords(kTransfer, 2);
    ASSERT_EQ(StartLoopGenerate(8, 247, 3, values.data(), kTransfer, 0), 1);
    const std::vector<Bytes> cmds = commands();
    ASSERT_FALSE(cmds.empty());
    Bytes want{0x01};
    want.insert(want.end(), generator::GpifWaveform[13].begin(), generator::GpifWaveform[13].end());
    EXPECT_EQ(cmds.back(), want);
    ASSERT_TRUE(waitEnded());
}

// ---- the pattern as the pins show it ---------------------------------------

struct PlayCase {
    const char* name;
    std::uint32_t width;
    bool sg;
    bool loop;
    std::uint32_t n;  // samples (16-bit samples in the SG form)
};

class Play : public Generator, public ::testing::WithParamInterface<PlayCase> {};

TEST_P(Play, PinsShowThePatternSampleForSample) {
    const PlayCase c = GetParam();
    Words values = randomWords(c.sg ? c.n / 2 : c.n, c.n);
    int started = 0;
    if (c.loop) {
        started = c.sg ? StartLoopGenerateSG(c.width, 247, 0x80, values.data(), c.n, 1)
                       : StartLoopGenerate(c.width, 247, 0x80, values.data(), c.n, 1);
    } else {
        started = c.sg ? StartGenerateSG(c.width, 247, 0x80, values.data(), c.n)
                       : StartGenerate(c.width, 247, 0x80, values.data(), c.n);
    }
    ASSERT_EQ(started, 1);
    // What the pod must play: the pattern (as the start left it), then either
    // the pattern again or the idle sample(s).
    const Samples pattern = patternSamples(values, c.width, c.sg);
    const unsigned bytesPerSample = c.width == 8 ? 1 : 2;
    Samples played;
    if (c.loop) {
        const std::size_t passes = 3;
        ASSERT_TRUE(waitFor([&] {
            const Status s = status();
            EXPECT_LE(s.percent, 100);
            return playedBytes() >= passes * pattern.size() * bytesPerSample;
        }));
        EXPECT_EQ(gWorkerFlags.running.load(), 1) << "a loop runs until it is stopped";
        EXPECT_EQ(StopGenerate(), 1);
        played = pinSamples(this->played(), c.width);
        for (std::size_t i = 0; i < played.size(); ++i)
            ASSERT_EQ(played[i], pattern[i % pattern.size()]) << "sample " << i;
    } else {
        ASSERT_TRUE(waitEnded());
        EXPECT_EQ(status().percent, 100);
        played = pinSamples(this->played(), c.width);
        ASSERT_GE(played.size(), pattern.size());
        for (std::size_t i = 0; i < pattern.size(); ++i)
            ASSERT_EQ(played[i], pattern[i]) << "sample " << i;
        const Samples idle = patternSamples({values.back()}, c.width, c.sg);
        for (std::size_t i = pattern.size(); i < played.size(); ++i)
            ASSERT_EQ(played[i], idle[(i - pattern.size()) % idle.size()]) << "idle sample " << i;
    }
    expectAllReaped();
}

INSTANTIATE_TEST_SUITE_P(
    WidthsAndForms, Play,
    ::testing::Values(PlayCase{"Plain8Once", 8, false, false, 2 * kTransfer + 1000},
                      PlayCase{"Plain16Once", 16, false, false, 3 * kTransfer / 2 + 5},
                      PlayCase{"SG8Once", 8, true, false, 2 * kTransfer + 2000},
                      PlayCase{"SG16Once", 16, true, false, kTransfer + 802},
                      PlayCase{"Plain8Loop", 8, false, true, kTransfer + 777},
                      PlayCase{"Plain16Loop", 16, false, true, kTransfer / 2},
                      PlayCase{"SG8Loop", 8, true, true, 70000},
                      PlayCase{"SG16Loop", 16, true, true, 50002}),
    [](const ::testing::TestParamInfo<PlayCase>& p) { return std::string(p.param.name); });

// ---- a pod that stalls or takes a transfer only in part --------------------

struct FaultCase {
    const char* name;
    sim::Fault fault;
    std::uint32_t stalledTransfer;  // the pod's number of the transfer it holds
    // The writer takes the hold for a stall: it aborts what it queued (the
    // held transfer among it) and sends it all again, after data had flowed,
    // so the pod's status reports that it ran dry. Otherwise it waits for the
    // held transfer and never cancels it.
    bool writerAborts;
};

class PodFault : public Generator, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(PodFault, PatternStillArrivesWholeAndInOrder) {
    const std::uint32_t n = 40 * kTransfer;
    Words values = randomWords(n, 3);
    pod->injectFault(GetParam().fault);
    ASSERT_EQ(StartLoopGenerate(8, 247, 0x80, values.data(), n, 0), 1);
    ASSERT_TRUE(waitEnded());
    const Status s = status();
    EXPECT_EQ(s.percent, 100);
    EXPECT_EQ(gCapture.poststore, 0u);
    const std::vector<std::uint32_t> cancelled = pod->cancelledTransfers(0x02);
    const bool heldOneCancelled = std::find(cancelled.begin(), cancelled.end(),
                                            GetParam().stalledTransfer) != cancelled.end();
    EXPECT_EQ(heldOneCancelled, GetParam().writerAborts);
    // A pod left without data by a host that a busy machine holds back runs
    // dry as well; only the resend's dry spell is certain.
    if (GetParam().writerAborts) {
        EXPECT_NE(s.status & 0x02, 0) << "the resent data came after the pod ran dry";
    }
    const Samples pins = pinSamples(played(), 8);
    const Samples want = patternSamples(values, 8, false);
    ASSERT_GE(pins.size(), want.size());
    std::size_t firstWrong = 0;
    while (firstWrong < want.size() && pins[firstWrong] == want[firstWrong]) ++firstWrong;
    EXPECT_EQ(firstWrong, want.size()) << "the pattern breaks at sample " << firstWrong;
    expectAllReaped();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PodFault,
    ::testing::Values(
        // The fourth transfer is held until the writer gives up on it (its
        // wait is 500 ms), however late the writer comes to wait for it: the
        // writer aborts everything queued and sends it all again.
        FaultCase{"StallLongerThan500ms", sim::Fault::stallFor(0x02, test::kPatience, 3), 3, true},
        // The first transfer held longer than the writer waits, while the
        // pod has taken nothing: the pod may simply not have started, and the
        // writer waits on.
        FaultCase{"StallOfTheFirstTransfer", sim::Fault::stallFor(0x02, 1500ms, 0), 0, false}),
    [](const ::testing::TestParamInfo<FaultCase>& p) { return std::string(p.param.name); });

// A transfer that fails (not cancelled by the writer) ends the generation:
// the pod refused the data or went away, and the writer does not spin on it.
TEST_F(Generator, FailedTransferEndsTheGeneration) {
    const std::uint32_t n = 10 * kTransfer;
    Words values = randomWords(n, 11);
    pod->injectFault(sim::Fault::fail(0x02, 5));
    ASSERT_EQ(StartLoopGenerate(8, 247, 0x80, values.data(), n, 1), 1);
    ASSERT_TRUE(waitEnded());
    EXPECT_EQ(status().running, 0);
    const Bytes p = played();
    ASSERT_GE(p.size(), 5 * kTransfer);
    for (std::size_t i = 0; i < 5 * kTransfer; ++i) ASSERT_EQ(p[i], lowPod(values[i] & 0xFF)) << i;
    expectAllReaped();
}

// ---- looping and stopping --------------------------------------------------

TEST_F(Generator, LoopOfOneTransferRunsUntilStopped) {
    Words values = randomWords(kTransfer, 4);
    ASSERT_EQ(StartLoopGenerate(8, 247, 0x80, values.data(), kTransfer, 1), 1);
    // More transfers than the writer keeps queued: each was refilled.
    ASSERT_TRUE(waitFor([&] { return playedBytes() >= 40 * kTransfer; }));
    EXPECT_EQ(gWorkerFlags.running.load(), 1);
    EXPECT_EQ(StopGenerate(), 1);
    expectAllReaped();
    const Bytes p = played();
    for (std::size_t i = 0; i < p.size(); ++i)
        ASSERT_EQ(p[i], lowPod(values[i % kTransfer] & 0xFF)) << i;
}

TEST_F(Generator, StopWithoutAWriterSinceLoadReturns) {
    EXPECT_EQ(StopGenerate(), 1);
    EXPECT_EQ(liveWorkers(), 0);
}

TEST_F(Generator, StopRightAfterAStartEndsTheWriter) {
    Words values = randomWords(kTransfer, 5);
    ASSERT_EQ(StartLoopGenerate(16, 247, 0x80, values.data(), kTransfer, 1), 1);
    EXPECT_EQ(StopGenerate(), 1);
    expectAllReaped();
    EXPECT_EQ(gWorkerFlags.running.load(), 0);
}

TEST_F(Generator, StatusBeforeThePodTookDataShowsNotStarted) {
    pod->injectFault(sim::Fault::stallFor(0x02, 3000ms));
    Words values = randomWords(kTransfer, 6);
    ASSERT_EQ(StartLoopGenerate(8, 247, 0x80, values.data(), kTransfer, 1), 1);
    const Status s = status();
    EXPECT_EQ(s.started, 0);
    EXPECT_EQ(s.percent, 0);
    EXPECT_EQ(s.running, 1);
    EXPECT_EQ(s.status, 0x01);
    EXPECT_EQ(s.result, 0x01);
    EXPECT_EQ(StopGenerate(), 1);
    expectAllReaped();
}

// StopGenerate stops the generator only; a stream that runs goes on.
TEST_F(Generator, StopGenerateLeavesAStreamRunning) {
    std::uint8_t trig[4] = {};
    std::vector<std::uint8_t> buf(kTransfer);
    ASSERT_EQ(InitializeKQExtractor(1, 2), 1);  // the stream's own preparation
    ASSERT_EQ(StartStreamingCapture(247, 2, trig, 0, buf.data(), kTransfer, kTransfer), 1);
    EXPECT_EQ(StopGenerate(), 1);
    EXPECT_EQ(liveWorkers(), 1);
    EXPECT_EQ(gWorkerFlags.running.load(), 1);
    EXPECT_EQ(StopStream(), 1);
    EXPECT_EQ(liveWorkers(), 0);
}

// A process that ends while the writer runs (no StopGenerate) ends normally.
TEST_F(Generator, ProcessEndingWhileGeneratingExitsNormally) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Words values = randomWords(kTransfer, 12);
    EXPECT_EXIT(
        {
            if (StartLoopGenerate(8, 247, 0x80, values.data(), kTransfer, 1) != 1) std::_Exit(3);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A start ends the generation that runs before it touches the pod.
TEST_F(Generator, StartEndsTheRunningGeneration) {
    Words first = randomWords(kTransfer, 7);
    Words second = randomWords(kTransfer, 8);
    ASSERT_EQ(StartLoopGenerate(8, 247, 0x80, first.data(), kTransfer, 1), 1);
    ASSERT_EQ(StartLoopGenerate(8, 247, 0x80, second.data(), kTransfer, 1), 1);
    EXPECT_EQ(liveWorkers(), 1);
    ASSERT_TRUE(waitFor([&] { return playedBytes() >= 2 * kTransfer; }));
    EXPECT_EQ(StopGenerate(), 1);
    const Bytes p = played();  // the second image's record only
    for (std::size_t i = 0; i < p.size(); ++i)
        ASSERT_EQ(p[i], lowPod(second[i % kTransfer] & 0xFF)) << i;
}

// ---- refused starts --------------------------------------------------------

struct RefusedCase {
    const char* name;
    std::function<int(std::uint32_t*)> start;
};

class Refused : public Generator, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(Refused, ReturnsZeroAndTouchesNothing) {
    Words values = randomWords(kTransfer, 9);
    const Words before = values;
    pod->clearRecords();
    EXPECT_EQ(GetParam().start(values.data()), 0);
    EXPECT_TRUE(pod->controlLog().empty()) << "an image was loaded";
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(liveWorkers(), 0);
    EXPECT_EQ(values, before);
    EXPECT_EQ(gCapture.sampleBuffer, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    BadArguments, Refused,
    ::testing::Values(
        RefusedCase{"ClockOption5",
                    [](std::uint32_t* v) { return StartGenerate(8, 247, 5, v, kTransfer); }},
        RefusedCase{
            "ClockOption127WithBit7",
            [](std::uint32_t* v) { return StartLoopGenerate(8, 17, 0xFF, v, kTransfer, 1); }},
        RefusedCase{"VariableClockOption6",
                    [](std::uint32_t* v) { return StartVariableLoopGenerate(247, 6, v, 100, 1); }},
        RefusedCase{"StartGenerateBelowThree",
                    [](std::uint32_t* v) { return StartGenerate(8, 247, 0, v, 2); }},
        RefusedCase{"EmptyLoop",
                    [](std::uint32_t* v) { return StartLoopGenerate(8, 247, 0, v, 0, 1); }},
        RefusedCase{"OddSgCount",
                    [](std::uint32_t* v) { return StartGenerateSG(16, 247, 0, v, 1001); }},
        RefusedCase{"EmptyVariable",
                    [](std::uint32_t* v) { return StartVariableLoopGenerate(247, 0, v, 0, 1); }},
        RefusedCase{"NoValues",
                    [](std::uint32_t*) { return StartGenerate(8, 247, 0, nullptr, kTransfer); }}),
    [](const ::testing::TestParamInfo<RefusedCase>& p) { return std::string(p.param.name); });

TEST_F(Generator, FailedDownloadStillSelectsTheSettingAndStartsNothing) {
    pod->injectFault([] {
        sim::Fault f = sim::Fault::failControl(0xA0);
        f.count = 1000;
        return f;
    }());
    Words values = randomWords(kTransfer, 10);
    EXPECT_EQ(StartGenerate(8, 247, 0, values.data(), kTransfer), 0);
    EXPECT_EQ(pod->altSetting(), 1);
    EXPECT_EQ(liveWorkers(), 0);
    EXPECT_TRUE(commands().empty());
}

// ---- the variable loop -----------------------------------------------------

// Words whose bytes name their index, so that each played word says where in
// the pattern it came from.
Words indexWords(std::uint32_t n) {
    Words w(n);
    for (std::uint32_t i = 0; i < n; ++i) w[i] = i * 2654435761u;
    return w;
}

std::vector<std::uint32_t> playedIndices(const Bytes& p, const Words& pattern) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i + 4 <= p.size(); i += 4) {
        std::uint32_t w;
        std::memcpy(&w, p.data() + i, 4);
        const auto it = std::find(pattern.begin(), pattern.end(), w);
        out.push_back(it == pattern.end() ? 0xFFFFFFFF
                                          : static_cast<std::uint32_t>(it - pattern.begin()));
    }
    return out;
}

TEST_F(Generator, VariableLoopPlaysTheCallersWordsAndFollowsChangeBufferLength) {
    const std::uint32_t n = 5000;
    Words values = indexWords(n);
    ASSERT_EQ(StartVariableLoopGenerate(247, 0x80, values.data(), n, 1), 1);
    EXPECT_EQ(pod->altSetting(), 1) << "EP 0x02 is in setting 1";
    // Several passes of the whole pattern, then a shorter loop.
    ASSERT_TRUE(waitFor([&] { return playedBytes() >= 40 * kTransfer; }));
    EXPECT_EQ(ChangeBufferLength(1000), 1);
    const std::size_t changedAt = playedBytes();
    ASSERT_TRUE(waitFor([&] {
        EXPECT_LE(status().percent, 100);
        return playedBytes() >= changedAt + 40 * kTransfer;
    }));
    EXPECT_EQ(StopGenerate(), 1);
    expectAllReaped();

    const std::vector<std::uint32_t> idx = playedIndices(played(), values);
    ASSERT_FALSE(idx.empty());
    EXPECT_EQ(idx[0], 0u);
    // Every word follows on from the one before, or the loop starts again at
    // word 0: at the pattern's end, or where the new length took over.
    std::size_t restartsInside = 0;
    for (std::size_t i = 1; i < idx.size(); ++i) {
        ASSERT_NE(idx[i], 0xFFFFFFFFu) << "word " << i << " is not from the pattern";
        if (idx[i] == idx[i - 1] + 1) continue;
        ASSERT_EQ(idx[i], 0u) << "word " << i;
        if (idx[i - 1] + 1 != n && idx[i - 1] + 1 != 1000) ++restartsInside;
    }
    EXPECT_LE(restartsInside, 1u);
    // By the end the loop is 1,000 words long.
    const std::size_t tail = idx.size() - 3000;
    for (std::size_t i = tail; i < idx.size(); ++i) ASSERT_LT(idx[i], 1000u) << "word " << i;
}

TEST_F(Generator, VariableOnceEndsOnTheLastWord) {
    const std::uint32_t n = 3 * kTransfer / 4 + 10;  // not a whole number of transfers
    Words values = indexWords(n);
    ASSERT_EQ(StartVariableLoopGenerate(247, 0x80, values.data(), n, 0), 1);
    ASSERT_TRUE(waitEnded());
    EXPECT_EQ(status().percent, 100);
    const std::vector<std::uint32_t> idx = playedIndices(played(), values);
    ASSERT_GE(idx.size(), n);
    for (std::uint32_t i = 0; i < n; ++i) ASSERT_EQ(idx[i], i);
    for (std::size_t i = n; i < idx.size(); ++i) ASSERT_EQ(idx[i], n - 1);
}

}  // namespace
