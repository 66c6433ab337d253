// A simulated pod on a bus of its own, opened and prepared as a plug-in
// prepares it, for the streaming tests. The bus is the test program's
// backend (test_pod_bus.h).
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "driver_pod_bus.h"
#include "link/channel_maps.h"
#include "link/pod_identity.h"
#include "link/pod_link.h"
#include "sim/sequence_stimulus.h"
#include "stream/stream_ring.h"
#include "veltra.h"
#include "wait_for.h"

namespace veltra::streamtest {

inline sim::PodConfig sequencePod(double speed) {
    sim::PodConfig c = test::driverPodConfig(speed);
    c.samples = [](const sim::StimulusParams&) -> std::unique_ptr<sim::Stimulus> {
        return std::make_unique<sim::SequenceStimulus>();
    };
    return c;
}

class StreamingFixture : public ::testing::Test {
  protected:
    // The pod on the bus: by default the test pattern, served as fast as the
    // host takes it.
    virtual sim::PodConfig podConfig() const { return sequencePod(0); }

    void SetUp() override {
        if (auto why = test::testPodBackendMissing(); !why.empty()) GTEST_SKIP() << why;
        pod = pods.plug(podConfig());
        ASSERT_EQ(InitializeKQExtractor(1, 2), 1);
    }
    void TearDown() override { pods.release(); }

    // Polls cond every ms for up to limit.
    template <class F>
    static bool waitFor(F cond, std::chrono::milliseconds limit = test::kPatience) {
        return test::waitFor(cond, limit);
    }

    struct Taken {
        int reports = 0;  // StreamBufferOverflow answered 1
        int gaps = 0;     // a block did not follow on from the one before
    };

    // Takes n blocks as they come, as a plug-in's worker does, and checks
    // each: an unbroken piece of the pattern (nothing stale, nothing torn;
    // with channelOrder, after undoing the external-clock reader's channel
    // map) and later than the one before. A report may come before or after
    // the gap it stands for, so the caller checks the totals: no gap without
    // a report.
    Taken takeBlocks(int n, std::uint32_t* firstStart = nullptr, bool channelOrder = false) {
        Taken t;
        std::optional<std::uint32_t> expected;
        for (int taken = 0; taken < n;) {
            t.reports += StreamBufferOverflow() == 1 ? 1 : 0;
            if (!GetNextStreamBuffer(block.data())) {
                std::this_thread::yield();
                continue;
            }
            if (channelOrder)
                for (auto& b : block) b = static_cast<std::uint8_t>(gChannelMaps.inverseLow[b]);
            const auto start = sim::sequenceStart(block.data(), block.size());
            if (!start) {
                ADD_FAILURE() << "block " << taken << " is not one piece of the stream";
                return t;
            }
            if (!expected && firstStart) *firstStart = *start;
            if (expected && *start < *expected) {
                ADD_FAILURE() << "block " << taken << " went back: " << *start << " < "
                              << *expected;
                return t;
            }
            if (expected && *start != *expected) ++t.gaps;
            expected = *start + kStreamBufferWords;
            ++taken;
        }
        return t;
    }

    // The EP1 OUT commands since the last clearRecords().
    std::vector<std::vector<std::uint8_t>> commands() const {
        std::vector<std::vector<std::uint8_t>> out;
        for (const auto& c : pod->commandLog()) out.push_back(c.bytes);
        return out;
    }

    test::DriverPodBus pods;
    std::shared_ptr<sim::SimPod> pod;
    std::vector<std::uint8_t> block = std::vector<std::uint8_t>(kStreamBufferBytes);
    std::uint8_t trigWord[4] = {};
};

// Threads of this process.
inline int threadCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) n += e->d_name[0] != '.' ? 1 : 0;
        closedir(d);
    }
    return n;
}

}  // namespace veltra::streamtest
