// The end-to-end frame of the SPI and synchronous-serial plug-in tests: a
// simulated pod streams a named stimulus through the driver, and the caller's
// sequence (OpenVeltraFile, StartExtraction, poll and drain, StopExtraction,
// drain, CloseVeltraFile) is run as the front end runs it.
#pragma once

#include "clocked_harness.h"

#include "extractor.h"
#include "link/pod_identity.h"
#include "link/pod_link.h"
#include "sim/pod/sim_bus.h"
#include "sim/stimuli.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

namespace clockedtest {

class Extraction : public ::testing::Test {
protected:
    // The stimulus that the pod streams.
    virtual const char* stimulus() const = 0;

    void SetUp() override {
        bus_ = std::make_shared<veltra::sim::SimBus>();
        veltra::sim::PodConfig c;
        c.vendorId = veltra::kPodVendorId;
        c.productId = veltra::kPodProductId;
        c.releaseNumber = veltra::kSimulatedPodRelease;
        c.speed = 1;
        const std::string name = stimulus();
        c.samples = [name](const veltra::sim::StimulusParams& p) { return veltra::sim::makeStimulus(name, p); };
        pod_ = bus_->plug(c);
        veltra::reloadPodLink(bus_);
        path_ = ::testing::TempDir() + "extraction_" + std::to_string(::getpid()) + ".csv";
        drainRing();
    }
    void TearDown() override {
        StopExtraction();
        CloseVeltraFile();
        drainRing();
        ExtractBufferOverflow();
        veltra::reloadPodLink(std::make_shared<veltra::sim::SimBus>());
        std::remove(path_.c_str());
    }

    // Polls like the front end's timer until at least `bytes` were taken.
    std::string pollUntil(std::size_t bytes) {
        using namespace std::chrono_literals;
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (text.size() < bytes && std::chrono::steady_clock::now() < deadline) {
            EXPECT_EQ(ExtractBufferOverflow(), 0);
            text += drainRing();
            std::this_thread::sleep_for(50ms);
        }
        return text;
    }

    // What the stimulus's first blocks decode to, at least `bytes` of text,
    // with the decoder driven directly (its settings already stored).
    template <class BeginRun, class Decode>
    std::string offlineText(std::size_t bytes, std::uint8_t* block, BeginRun beginRun, Decode decode) {
        veltra::sim::StimulusParams p;
        p.sampleRateHz = 24e6;
        auto source = veltra::sim::makeStimulus(stimulus(), p);
        beginRun();
        std::string text;
        while (text.size() < bytes) {
            source->read(block, kBlock);
            decode();
            text += drainRing();
        }
        return text;
    }

    std::shared_ptr<veltra::sim::SimBus> bus_;
    std::shared_ptr<veltra::sim::SimPod> pod_;
    std::string path_;
};

}  // namespace clockedtest
