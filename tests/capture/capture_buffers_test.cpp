// Buffers made, deleted and loaded while a triggered capture runs, as a host
// may do them on one thread or on several: the capture writes the buffer it
// was started on, never one made since and never freed memory, and deleting
// its buffer ends it first.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture_status.h"
#include "capture_pod_fixture.h"
#include "stream/activity.h"

namespace {

using namespace veltra;
using veltra::test::CapturePodFixture;
using veltra::test::SampleFunction;

constexpr std::uint32_t kLength = 4 * 65536;  // 4 blocks of 8 channels, 8 of 16
constexpr std::uint32_t kMadeWord = 0xCCCCCCCCu;
// Channels 0-6 count up; channel 7 rises at this one sample of the stream,
// in a block that comes after the buffer has come round (in both forms).
constexpr std::uint32_t kCounting = 0x7F;
constexpr std::uint64_t kMarkedSample = 10 * 32768 + 5;
const std::uint32_t kMarkerStep[] = {0x80, 0x80};  // (mask, value)
// Bit 16 is no digital channel: the buffers of these tests hold 0 there.
const std::uint32_t kNeverStep[] = {0x10000, 0x10000};

struct ChannelCase {
    const char* name;
    std::uint32_t chan;
};

void PrintTo(const ChannelCase& c, std::ostream* os) {
    *os << c.name;
}

class BuffersUnderACapture : public CapturePodFixture,
                             public ::testing::WithParamInterface<ChannelCase> {
  protected:
    SampleFunction samples() const override {
        return [](std::uint64_t p) {
            return static_cast<std::uint32_t>(p & kCounting) | (p == kMarkedSample ? 0x80u : 0u);
        };
    }

    void TearDown() override {
        StopCapture();
        for (std::uint32_t* p : made_) DeleteBuffer(p);
        CapturePodFixture::TearDown();
    }

    // A buffer of MakeBuffer that TearDown deletes unless the test does.
    std::uint32_t* make(std::uint32_t* (*maker)(std::uint32_t) = MakeBuffer) {
        std::uint32_t* p = maker(kLength);
        if (p) made_.push_back(p);
        return p;
    }
    int deleteMade(std::uint32_t* p) {
        std::erase(made_, p);
        return DeleteBuffer(p);
    }

    // Waits until the capture's write position has gone back to the start
    // of its buffer `rounds` times: the driver itself has written that much
    // since (what the pod delivered may still wait in the reader's queue).
    bool waitForRounds(int rounds) {
        std::int32_t last = 0;
        int seen = 0;
        return waitFor([&] {
            const std::int32_t write = status().write;
            if (write < last) ++seen;
            last = write;
            return seen >= rounds;
        });
    }

    // The capture's buffer after its stop: every sample follows the one
    // before, the oldest first, so the capture wrote it whole and its stop
    // turned it.
    void expectOneTurnedPiece(const std::uint32_t* buf) {
        ASSERT_EQ(gBreaks.load(), 0) << "a block was lost: the buffer cannot be one piece";
        for (std::uint32_t i = 1; i < kLength; ++i)
            ASSERT_EQ(buf[i] & kCounting, (buf[i - 1] + 1) & kCounting) << "sample " << i;
    }

    static bool allMade(const std::uint32_t* p, std::uint32_t words) {
        return std::all_of(p, p + words, [](std::uint32_t w) { return w == kMadeWord; });
    }

  private:
    std::vector<std::uint32_t*> made_;
};

// The host's loop of the report: a capture runs round buffer A; the host
// makes B and deletes A, and again with B. Before the mend the capture
// followed each new buffer and went on writing the freed ones
// (AddressSanitizer: heap-use-after-free within a second). Now the first
// deletion of the capture's buffer ends the capture, and no buffer made
// afterwards is written.
TEST_P(BuffersUnderACapture, DeletingItsBufferInALoopEndsTheCaptureFirst) {
    std::uint32_t* a = make();
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(StartCapture(GetParam().chan, 0, 1, 128, 247, 0, kNeverStep, -1, a, kLength, 0), 1);
    ASSERT_TRUE(waitForRounds(1));
    int rounds = 0;
    do {
        std::uint32_t* b = make();
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(deleteMade(a), 1);
        a = b;
        ++rounds;
    } while (status().running == 1 && rounds < 100);
    EXPECT_EQ(rounds, 1) << "deleting the capture's buffer did not end the capture";
    EXPECT_EQ(liveWorkers(), 0);
    EXPECT_EQ(runningActivity(), nullptr);
    EXPECT_EQ(StopCapture(), 1);
    EXPECT_TRUE(allMade(a, kLength)) << "the capture wrote a buffer made after its start";
}

struct CurrentBufferCall {
    const char* name;
    // Changes the current buffer under the capture; the buffer it made, if any.
    std::function<std::uint32_t*()> call;
    std::uint32_t madeWords;
};

// Calls that change the current buffer or its length while the capture runs
// round its own buffer: the capture goes on writing that one, within its
// length, and its stop turns that one. Before the mend it wrote the buffer
// made (past the end of the SG one) and, after a file that promised a longer
// buffer, past the end of its own.
TEST_P(BuffersUnderACapture, ACurrentBufferMadeOrLoadedChangesNothingItWrites) {
    const CurrentBufferCall calls[] = {
        {"MakeBuffer", [this] { return make(); }, kLength},
        {"MakeBufferSG", [this] { return make(MakeBufferSG); }, kLength / 2},
        {"ExtractBufferFromFile",
         [] {
             // A marker and no sample: only BigBufferLength changes.
             char path[] = "/tmp/veltra-capture-buffers-XXXXXX";
             const int fd = mkstemp(path);
             EXPECT_GE(fd, 0);
             EXPECT_EQ(write(fd, "[Samples]", 9), 9);
             close(fd);
             EXPECT_EQ(ExtractBufferFromFile(path, 8 * kLength), 0);
             std::remove(path);
             return static_cast<std::uint32_t*>(nullptr);
         },
         0},
    };
    for (const CurrentBufferCall& c : calls) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint32_t>& a = ownBuffer(kLength);
        ASSERT_EQ(
            StartCapture(GetParam().chan, 0, 1, 128, 247, 0, kNeverStep, -1, a.data(), kLength, 0),
            1);
        ASSERT_TRUE(waitForRounds(1));
        std::uint32_t* b = c.call();
        ASSERT_TRUE(waitForRounds(2));
        EXPECT_EQ(status().running, 1);
        if (b) {
            EXPECT_TRUE(allMade(b, c.madeWords)) << "the capture wrote the buffer made";
        }
        ASSERT_EQ(StopCapture(), 1);
        expectOneTurnedPiece(a.data());
        if (b) {
            EXPECT_TRUE(allMade(b, c.madeWords)) << "the stop turned the buffer made";
            EXPECT_EQ(LoggedData(0), static_cast<std::int32_t>(kMadeWord)) << "it stays current";
        }
    }
}

// A capture that completed by itself keeps its buffer until it is stopped,
// since its stop turns that buffer: deleting the buffer then ends the
// capture, and the stop that follows has nothing left to turn. Before the
// mend the stop turned the buffer made since (the capture's BufferStart on a
// buffer it never wrote).
TEST_P(BuffersUnderACapture, DeletingACompletedCapturesBufferLeavesItsStopNothingToTurn) {
    std::uint32_t* a = make();
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(StartCapture(GetParam().chan, 1, 1, 128, 247, 0, kMarkerStep, 1, a, kLength, 65536),
              1);
    ASSERT_TRUE(waitForCompletion());
    ASSERT_NE(status().start, 0) << "the buffer came round: its stop would turn it";
    std::uint32_t* b = make();
    ASSERT_NE(b, nullptr);
    std::iota(b, b + kLength, 0u);
    ASSERT_EQ(deleteMade(a), 1);
    EXPECT_EQ(liveWorkers(), 0);
    EXPECT_EQ(runningActivity(), nullptr);
    EXPECT_EQ(StopCapture(), 1);
    for (std::uint32_t i = 0; i < kLength; ++i) ASSERT_EQ(b[i], i) << "word " << i;
}

// Another thread of the host makes buffers without pause, deleting each
// once the next is current, while the capture runs round a buffer of its own
// with its engine searching: the capture's reader never reads the current
// buffer or its length (ThreadSanitizer saw it read the pointer that
// MakeBuffer set), and writes its own buffer only, none made on the other
// thread (it wrote them, freed ones too, before the mend).
TEST_P(BuffersUnderACapture, BuffersMadeAndDeletedOnAnotherThreadAreNotWritten) {
    std::vector<std::uint32_t>& a = ownBuffer(kLength);
    // A step that no sample matches: the engine searches every block and
    // counts CaptureLength on.
    ASSERT_EQ(StartCapture(GetParam().chan, 1, 1, 128, 247, 0, kNeverStep, 1, a.data(), kLength, 0),
              1);
    std::atomic<bool> done{false};
    std::atomic<int> written{0};
    std::thread host([&] {
        // Each buffer is deleted once the next one is current, as the loop
        // of the report does.
        std::uint32_t* before = nullptr;
        const auto drop = [&](std::uint32_t* p) {
            if (!allMade(p, 65536)) written.fetch_add(1);
            DeleteBuffer(p);
        };
        while (!done.load()) {
            std::uint32_t* p = MakeBuffer(65536);
            if (!p) continue;
            if (before) drop(before);
            before = p;
        }
        if (before) drop(before);
    });
    const bool cameRound = waitForRounds(3);
    done.store(true);
    host.join();
    ASSERT_TRUE(cameRound);
    EXPECT_EQ(written.load(), 0) << "the capture wrote buffers made on the other thread";
    EXPECT_EQ(status().running, 1);
    ASSERT_EQ(StopCapture(), 1);
    expectOneTurnedPiece(a.data());
}

INSTANTIATE_TEST_SUITE_P(Channels, BuffersUnderACapture,
                         ::testing::Values(ChannelCase{"Eight", 1}, ChannelCase{"Sixteen", 3}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
