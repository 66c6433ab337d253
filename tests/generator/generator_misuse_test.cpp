// The generator misused as a careless or hostile host would: buffers made and
// deleted under a running writer, loop lengths of 0 or beyond the pattern, a
// pod that refuses the start command or never says hello, status polls
// against ClosePod from another thread, and static levels set right after a
// pattern played out. Whatever the order of calls, the writer plays what it
// was given, no thread is left behind, and the flags say what runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "capture/capture_state.h"
#include "driver_pod_bus.h"
#include "generator_pod_fixture.h"
#include "link/channel_maps.h"
#include "link/pod_link.h"
#include "pod_wiring.h"
#include "sim/pod/generator_behaviour.h"
#include "stream/activity.h"
#include "stream/worker_flags.h"
#include "stream/worker_threads.h"
#include "veltra.h"

namespace {

using namespace veltra;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Words = std::vector<std::uint32_t>;
using gentest::lowPod;

constexpr std::uint32_t kTransfer = 65536;
constexpr std::uint32_t kNotFromThePattern = 0xFFFFFFFF;

// Word i of the pattern holds i in its low 24 bits and a tag above, so each
// played word says where in the pattern it came from.
constexpr std::uint32_t kTag = 0x5A000000;
Words indexWords(std::uint32_t n) {
    Words w(n);
    for (std::uint32_t i = 0; i < n; ++i) w[i] = kTag | i;
    return w;
}
std::vector<std::uint32_t> playedIndices(const Bytes& p, std::uint32_t n) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i + 4 <= p.size(); i += 4) {
        std::uint32_t w;
        std::memcpy(&w, p.data() + i, 4);
        const std::uint32_t index = w & 0x00FFFFFF;
        out.push_back((w & 0xFF000000) == kTag && index < n ? index : kNotFromThePattern);
    }
    return out;
}

class GeneratorMisuse : public gentest::GeneratorPodTest {
  protected:
    Bytes played() {
        Bytes out;
        pod->withBehaviour([&](sim::PodBehaviour* b) {
            if (auto* g = dynamic_cast<sim::GeneratorBehaviour*>(b)) out = g->played();
        });
        return out;
    }
    std::size_t playedBytes() { return played().size(); }
    bool playsOn(std::size_t transfers) {
        const std::size_t from = playedBytes();
        return waitFor([&] { return playedBytes() >= from + transfers * kTransfer; });
    }

    static std::uint8_t runningReported() {
        std::uint8_t running = 0xEE;
        GenerateStatus(nullptr, &running, nullptr, nullptr);
        return running;
    }

    // StopGenerate ends the writer within the driver's limit and leaves
    // nothing running.
    static void expectStopsAndNothingRuns() {
        EXPECT_EQ(StopGenerate(), 1);
        EXPECT_EQ(liveWorkers(), 0) << "the writer did not end";
        EXPECT_EQ(gWorkerFlags.running.load(), 0);
    }

    // The pattern of a test: it outlives the writer, which TearDown stops
    // also when an assertion ends the test early.
    Words values;
};

// A looping pattern plays on, untouched, while the host makes a buffer and
// deletes it again: before the mend the writer followed the current buffer,
// spun on its length 0 and could not be stopped, and every later start failed.
TEST_F(GeneratorMisuse, ABufferMadeAndDeletedUnderALoopChangesNothingItPlays) {
    values = indexWords(kTransfer);
    ASSERT_EQ(StartLoopGenerate(8, 247, 0x80, values.data(), kTransfer, 1), 1);
    ASSERT_TRUE(playsOn(2));
    std::uint32_t* other = MakeBuffer(65536);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(DeleteBuffer(other), 1);
    ASSERT_TRUE(playsOn(40));
    expectStopsAndNothingRuns();
    const Bytes p = played();
    for (std::size_t i = 0; i < p.size(); ++i)
        ASSERT_EQ(p[i], lowPod(values[i % kTransfer] & 0xFF)) << i;
    ASSERT_EQ(StartLoopGenerate(8, 247, 0x80, values.data(), kTransfer, 1), 1);
    EXPECT_TRUE(playsOn(2));
    StopGenerate();  // before the pattern goes
}

// The pattern's own buffer deleted while it loops: the generator stops
// before the buffer goes, instead of reading freed memory.
TEST_F(GeneratorMisuse, DeletingThePlayingPatternStopsTheGeneratorFirst) {
    std::uint32_t* pattern = MakeBuffer(65536);
    ASSERT_NE(pattern, nullptr);
    const Words words = indexWords(kTransfer);
    std::copy(words.begin(), words.end(), pattern);
    ASSERT_EQ(StartLoopGenerate(8, 247, 0x80, pattern, kTransfer, 1), 1);
    ASSERT_TRUE(playsOn(2));
    EXPECT_EQ(DeleteBuffer(pattern), 1);
    EXPECT_EQ(liveWorkers(), 0);
    EXPECT_EQ(runningReported(), 0);
    EXPECT_EQ(StopGenerate(), 1);
}

// The variable loop over four transfers' words, then a smaller buffer made
// (the writer read 64 KiB past it before the mend), then a bigger one and a
// loop length that fits the new buffer but not the pattern: the writer plays
// the pattern it was given, words in order, never past its end.
TEST_F(GeneratorMisuse, TheVariableLoopPlaysItsOwnPatternWhateverBufferIsMade) {
    const std::uint32_t n = 4 * kTransfer;
    values = indexWords(n);
    ASSERT_EQ(StartVariableLoopGenerate(247, 0x80, values.data(), n, 1), 1);
    ASSERT_TRUE(playsOn(2));
    std::uint32_t* smaller = MakeBuffer(65536);
    ASSERT_NE(smaller, nullptr);
    ASSERT_TRUE(playsOn(40));
    std::uint32_t* bigger = MakeBuffer(8 * 65536);
    ASSERT_NE(bigger, nullptr);
    EXPECT_EQ(ChangeBufferLength(8 * 65536), 1);
    ASSERT_TRUE(playsOn(40));
    expectStopsAndNothingRuns();
    DeleteBuffer(smaller);
    DeleteBuffer(bigger);

    const std::vector<std::uint32_t> idx = playedIndices(played(), n);
    ASSERT_FALSE(idx.empty());
    for (std::size_t i = 1; i < idx.size(); ++i) {
        ASSERT_NE(idx[i], kNotFromThePattern) << "word " << i << " is not from the pattern";
        if (idx[i] != idx[i - 1] + 1) {
            ASSERT_EQ(idx[i], 0u) << "word " << i;
        }
    }
}

struct LoopLengthCase {
    const char* name;
    std::uint32_t asked;
    std::uint32_t played;  // the loop that must come out
};

class LoopLength : public GeneratorMisuse, public ::testing::WithParamInterface<LoopLengthCase> {};

// ChangeBufferLength while the variable loop plays: 0 and a length beyond
// the pattern play the whole pattern (0 made the writer spin without end
// before the mend; a longer one read past the pattern).
TEST_P(LoopLength, ThePodPlaysALoopInsideThePattern) {
    const std::uint32_t n = 5000;
    // The loop played before the change. Its length shares no factor with
    // the 16,384 words of a transfer, so the restart, which comes between
    // two transfers, falls where this loop would wrap anyway only 1001
    // transfers after it began (a test held back that long by a busy
    // machine); the check below tells the two apart even then.
    const std::uint32_t before = 1001;
    values = indexWords(n);
    ASSERT_EQ(StartVariableLoopGenerate(247, 0x80, values.data(), n, 1), 1);
    ASSERT_TRUE(playsOn(4));
    ASSERT_EQ(ChangeBufferLength(before), 1);
    ASSERT_TRUE(playsOn(40));  // past what was queued before the change
    // The change lies between these two counts of what the pod has taken (a
    // busy machine may hold the test back between them): with nothing
    // queued, the new loop may begin at the first of them.
    const std::size_t beforeChange = playedBytes();
    ASSERT_EQ(ChangeBufferLength(GetParam().asked), 1);
    const std::size_t afterChange = playedBytes();
    ASSERT_TRUE(playsOn(80));
    expectStopsAndNothingRuns();

    const std::vector<std::uint32_t> idx = playedIndices(played(), n);
    // Well after the change (behind the 32 transfers queued before it, and
    // one being filled) every word lies in the new loop, and the loop
    // reaches its last word.
    const std::size_t from = afterChange / 4 + 40 * kTransfer / 4;
    ASSERT_LT(from, idx.size());
    std::uint32_t highest = 0;
    for (std::size_t i = from; i < idx.size(); ++i) {
        ASSERT_LT(idx[i], GetParam().played) << "word " << i;
        highest = std::max(highest, idx[i]);
    }
    EXPECT_EQ(highest, GetParam().played - 1);
    // From the change on, each word is the one after the word before, or the
    // first of the loop: the old loop until the writer took the change, then
    // the new one, begun once at word 0 wherever the old one stood. Where the
    // old loop stood at its end, the 0 reads as its own wrap; should the loop
    // then run on past that end, the 0 was the new loop's beginning.
    std::uint32_t last = before - 1;
    int restarts = 0;
    bool wrapMayBeTheRestart = false;
    for (std::size_t i = std::max<std::size_t>(beforeChange / 4, 1); i < idx.size(); ++i) {
        if (idx[i] == idx[i - 1] + 1 && idx[i] <= last) continue;
        if (restarts == 0 && wrapMayBeTheRestart && idx[i] == idx[i - 1] + 1 &&
            idx[i] < GetParam().played) {
            ++restarts;
            last = GetParam().played - 1;
            continue;
        }
        ASSERT_EQ(idx[i], 0u) << "word " << i << " after " << idx[i - 1] << ", loop end " << last;
        if (idx[i - 1] != last) {
            ++restarts;
            last = GetParam().played - 1;
        } else if (restarts == 0) {
            wrapMayBeTheRestart = true;
        }
    }
    EXPECT_EQ(restarts, 1) << "times the loop began again at word 0 from inside";
}

INSTANTIATE_TEST_SUITE_P(Cases, LoopLength,
                         ::testing::Values(LoopLengthCase{"Zero", 0, 5000},
                                           LoopLengthCase{"BeyondThePattern", 5001, 5000},
                                           LoopLengthCase{"FarBeyond", 0xFFFFFFFF, 5000},
                                           LoopLengthCase{"Inside", 700, 700}),
                         [](const auto& p) { return std::string(p.param.name); });

struct StartCase {
    const char* name;
    std::function<int(std::uint32_t*)> start;
};

class RefusedStartCommand : public GeneratorMisuse,
                            public ::testing::WithParamInterface<StartCase> {};

// A pod that refuses the start command, or takes only part of it, is not
// generating: the start says 0, as a stream's does, and leaves no writer, no
// running flag and no activity.
TEST_P(RefusedStartCommand, Returns0AndLeavesNothingRunning) {
    values = indexWords(2 * kTransfer);
    for (const sim::Fault& refusal :
         {sim::Fault::fail(0x01), sim::Fault::shortTransfer(0x01, 32)}) {
        SCOPED_TRACE(refusal.kind == sim::Fault::Kind::Fail ? "failed" : "taken in part");
        pod->injectFault(refusal);
        EXPECT_EQ(GetParam().start(values.data()), 0);
        EXPECT_EQ(liveWorkers(), 0);
        EXPECT_EQ(runningReported(), 0);
        EXPECT_EQ(runningActivity(), nullptr);
        // The next start goes through.
        ASSERT_EQ(GetParam().start(values.data()), 1);
        EXPECT_EQ(liveWorkers(), 1);
        StopGenerate();  // before the pattern goes
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryStart, RefusedStartCommand,
    ::testing::Values(
        StartCase{"StartGenerate",
                  [](std::uint32_t* v) { return StartGenerate(8, 17, 0x80, v, 2 * kTransfer); }},
        StartCase{"StartGenerateSG",
                  [](std::uint32_t* v) { return StartGenerateSG(16, 17, 0, v, 2 * kTransfer); }},
        StartCase{
            "StartLoopGenerate",
            [](std::uint32_t* v) { return StartLoopGenerate(16, 247, 0x80, v, 2 * kTransfer, 1); }},
        StartCase{
            "StartLoopGenerateSG",
            [](std::uint32_t* v) { return StartLoopGenerateSG(8, 47, 1, v, 2 * kTransfer, 1); }},
        StartCase{"StartVariableLoopGenerate",
                  [](std::uint32_t* v) {
                      return StartVariableLoopGenerate(247, 0x80, v, 2 * kTransfer, 1);
                  }}),
    [](const auto& p) { return std::string(p.param.name); });

// A pod that never says hello: the start fails, and GenerateStatus does not
// report a writer that does not exist (the hello wait sets the running flag
// as it reads).
TEST_F(GeneratorMisuse, AStartWithoutHelloLeavesNothingReportedRunning) {
    sim::Fault silent = sim::Fault::fail(0x81);
    silent.count = 1'000'000;
    pod->injectFault(silent);
    values = indexWords(kTransfer);
    EXPECT_EQ(StartLoopGenerate(8, 247, 0x80, values.data(), kTransfer, 1), 0);
    EXPECT_EQ(liveWorkers(), 0);
    EXPECT_EQ(runningReported(), 0);
}

// GenerateStatus on one thread while another closes and reopens the pod
// object: no status read may reach a deleted device (AddressSanitizer saw a
// heap-use-after-free before the mend).
TEST_F(GeneratorMisuse, StatusPollsAgainstClosingThePodFromAnotherThread) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    constexpr int kRounds = 30;
#else
    constexpr int kRounds = 100;
#endif
    values = indexWords(kTransfer);
    ASSERT_EQ(StartLoopGenerate(8, 247, 0x80, values.data(), kTransfer, 1), 1);
    std::atomic<bool> done{false};
    std::thread poller([&] {
        while (!done.load()) runningReported();
    });
    for (int i = 0; i < kRounds; ++i) {
        ClosePod();
        InitializeKQPod(1);
    }
    done.store(true);
    poller.join();
    EXPECT_EQ(liveWorkers(), 0) << "ClosePod ended the writer";
    ASSERT_EQ(InitializeKQPod(1), 1);
    ASSERT_EQ(StartLoopGenerate(8, 247, 0x80, values.data(), kTransfer, 1), 1);
    EXPECT_TRUE(playsOn(2));
    StopGenerate();  // before the pattern goes
}

// A host plays a pattern once, waits until GenerateStatus no longer reports
// it running, and at once sets static levels: the generation has ended by
// itself, so nothing refuses, and the pod receives the values.
TEST_F(GeneratorMisuse, SetSignalsRightAfterAPatternPlayedOut) {
    values = indexWords(kTransfer);
    ASSERT_EQ(StartGenerate(8, 247, 0x80, values.data(), kTransfer), 1);
    ASSERT_TRUE(waitFor([] { return runningReported() == 0; }));
    const std::size_t before = playedBytes();
    const std::uint32_t levels[2] = {0x0001, 0x0080};
    ASSERT_EQ(SetSignals(0, 2, levels), 1);
    // The 8-bit image plays each byte of the values as a sample.
    ASSERT_TRUE(waitFor([&] { return playedBytes() >= before + 4; }));
    const Bytes p = played();
    const Bytes tail(p.end() - 4, p.end());
    EXPECT_EQ(tail, (Bytes{static_cast<std::uint8_t>(MapSignalOut(levels[0])),
                           static_cast<std::uint8_t>(MapSignalOut(levels[0]) >> 8),
                           static_cast<std::uint8_t>(MapSignalOut(levels[1])),
                           static_cast<std::uint8_t>(MapSignalOut(levels[1]) >> 8)}));
    EXPECT_EQ(StopGenerate(), 1);
    EXPECT_EQ(liveWorkers(), 0);
}

}  // namespace
