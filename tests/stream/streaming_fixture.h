// A simulated pod on a bus of its own, opened and prepared as a plug-in
// prepares it, for the streaming tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "link/pod_identity.h"
#include "link/pod_link.h"
#include "sim/pod/sim_bus.h"
#include "sim/sequence_stimulus.h"
#include "stream/stream_ring.h"
#include "veltra.h"

namespace veltra::streamtest {

inline sim::PodConfig sequencePod(double speed) {
    sim::PodConfig c;
    c.vendorId = kPodVendorId;
    c.productId = kPodProductId;
    c.releaseNumber = kSimulatedPodRelease;
    c.speed = speed;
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
        bus = std::make_shared<sim::SimBus>();
        pod = bus->plug(podConfig());
        reloadPodLink(bus);
        ASSERT_EQ(InitializeKQExtractor(1, 2), 1);
    }
    void TearDown() override { reloadPodLink(std::make_shared<sim::SimBus>()); }

    // Polls cond every ms for up to limit.
    template <class F>
    static bool waitFor(F cond, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!cond()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // The EP1 OUT commands since the last clearRecords().
    std::vector<std::vector<std::uint8_t>> commands() const {
        std::vector<std::vector<std::uint8_t>> out;
        for (const auto& c : pod->commandLog()) out.push_back(c.bytes);
        return out;
    }

    std::shared_ptr<sim::SimBus> bus;
    std::shared_ptr<sim::SimPod> pod;
    std::vector<std::uint8_t> block = std::vector<std::uint8_t>(kStreamBufferBytes);
    std::uint8_t trigWord[4] = {};
};

}  // namespace veltra::streamtest
