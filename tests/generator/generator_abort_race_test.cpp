// The generator's writer thread against an endpoint that the test drives: an
// abort that races with completions must leave the pattern whole and in
// order. No bus is involved, so this program is built once, not once for
// each backend like the tests of the generator on a pod.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../common/wait_for.h"
#include "capture/capture_state.h"
#include "generator/generator_state.h"
#include "generator/writer_threads.h"
#include "link/channel_maps.h"
#include "pod_wiring.h"
#include "random_pattern.h"
#include "stream/worker_flags.h"
#include "usb/usb.h"

namespace {

using namespace veltra;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Words = std::vector<std::uint32_t>;
using gentest::lowPod;
using gentest::randomWords;

constexpr std::uint32_t kTransfer = 65536;

// An endpoint that the test drives: transfers complete only when the test
// takes them, and an abort first lets a given number complete whole (and the
// next one in part), as a real pod may finish transfers between the writer's
// time-out and its abort.
class ScriptedEndpoint final : public usb::Endpoint {
  public:
    ScriptedEndpoint() : usb::Endpoint(0x02, 512) {}
    ~ScriptedEndpoint() override { abort(); }

    usb::TransferContext* beginTransfer(std::uint8_t* buf, std::uint32_t len,
                                        usb::Overlapped& ov) override {
        ov.event.reset();
        ov.completed.store(false);
        std::lock_guard lock(m_);
        auto* t = new Transfer;
        t->buf = buf;
        t->len = len;
        t->ov = &ov;
        pending_.push_back(t);
        return t;
    }
    bool finishTransfer(std::uint8_t*, std::uint32_t& len, usb::Overlapped& ov,
                        usb::TransferContext* ctx) override {
        auto* t = static_cast<Transfer*>(ctx);
        std::lock_guard lock(m_);
        if (!t->done) complete(t, false, 0);
        len = t->actual;
        const bool ok = t->ok;
        delete t;
        ov.event.reset();
        return ok;
    }
    void abort() override {
        std::lock_guard lock(m_);
        ++aborts_;
        for (int n = 0; n < wholeOnAbort && !pending_.empty(); ++n)
            take(pending_.front(), pending_.front()->len);
        if (partOnAbort > 0 && !pending_.empty()) take(pending_.front(), partOnAbort, false);
        wholeOnAbort = 0;
        partOnAbort = 0;
        while (!pending_.empty()) complete(pending_.front(), false, 0);
    }
    bool resetPipe() override { return true; }

    // The pod takes the transfer at the head, if there is one.
    bool takeOne() {
        std::lock_guard lock(m_);
        if (pending_.empty()) return false;
        take(pending_.front(), pending_.front()->len);
        return true;
    }
    std::size_t queued() {
        std::lock_guard lock(m_);
        return pending_.size();
    }
    int aborts() {
        std::lock_guard lock(m_);
        return aborts_;
    }
    Bytes played() {
        std::lock_guard lock(m_);
        return played_;
    }

    int wholeOnAbort = 0;
    std::uint32_t partOnAbort = 0;

  private:
    struct Transfer final : usb::TransferContext {
        std::uint8_t* buf = nullptr;
        std::uint32_t len = 0;
        usb::Overlapped* ov = nullptr;
        bool done = false, ok = false;
        std::uint32_t actual = 0;
    };
    void take(Transfer* t, std::uint32_t n, bool ok = true) {
        played_.insert(played_.end(), t->buf, t->buf + n);
        complete(t, ok, n);
    }
    void complete(Transfer* t, bool ok, std::uint32_t actual) {
        pending_.erase(std::find(pending_.begin(), pending_.end(), t));
        t->done = true;
        t->ok = ok;
        t->actual = actual;
        t->ov->completed.store(true);
        t->ov->event.set();
    }
    std::mutex m_;
    std::deque<Transfer*> pending_;
    Bytes played_;
    int aborts_ = 0;
};

struct RaceCase {
    const char* name;
    int whole;           // transfers that complete whole between time-out and abort
    std::uint32_t part;  // bytes of the next one that the pod took before the abort
};

class AbortRace : public ::testing::TestWithParam<RaceCase> {};

TEST_P(AbortRace, PatternStaysWholeAndInOrder) {
    buildChannelMaps();
    const std::uint32_t n = 40 * kTransfer;
    Words values = randomWords(n, 13);
    gCapture = CaptureState{};
    gCapture.sampleBuffer = values.data();
    gCapture.bigBufferLength = gCapture.poststore = gCapture.poststoreBase = n;
    generator::gGenerator.pattern = values.data();
    generator::gGenerator.patternWords = n;
    generator::gGenerator.width = 8;
    generator::gGenerator.loop = 0;
    std::fill(std::begin(generator::gGenerator.idleBlock),
              std::end(generator::gGenerator.idleBlock), 0u);

    ScriptedEndpoint ep;
    ep.wholeOnAbort = GetParam().whole;
    ep.partOnAbort = GetParam().part;
    beginWorkerActivity();
    std::thread writer([&ep] { generator::OutStreamProc(&ep); });
    const auto until = [](auto cond) {
        const auto end = std::chrono::steady_clock::now() + veltra::test::kPatience;
        while (!cond() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
        return cond();
    };
    // The pod takes three transfers, then stalls until the writer gives up
    // waiting and aborts; then it takes everything as it comes.
    ASSERT_TRUE(until([&] { return ep.queued() == 32; }));
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(ep.takeOne());
    ASSERT_TRUE(until([&] { return ep.aborts() == 1; }));
    ASSERT_TRUE(until([&] {
        ep.takeOne();
        return gWorkerFlags.allStopped.load() == 1;
    }));
    writer.join();

    EXPECT_EQ(gCapture.poststore, 0u);
    const Bytes p = ep.played();
    ASSERT_GE(p.size(), n);
    std::size_t firstWrong = 0;
    while (firstWrong < n && p[firstWrong] == lowPod(values[firstWrong] & 0xFF)) ++firstWrong;
    EXPECT_EQ(firstWrong, n) << "the pattern breaks at sample " << firstWrong;
    gCapture = CaptureState{};
}

INSTANTIATE_TEST_SUITE_P(Completions, AbortRace,
                         ::testing::Values(RaceCase{"NoneBeforeTheAbort", 0, 0},
                                           RaceCase{"ThreeWholeBeforeTheAbort", 3, 0},
                                           RaceCase{"TwoWholeAndOneInPart", 2, 1000},
                                           RaceCase{"OneInPart", 0, 30000}),
                         [](const ::testing::TestParamInfo<RaceCase>& p) {
                             return std::string(p.param.name);
                         });

}  // namespace
