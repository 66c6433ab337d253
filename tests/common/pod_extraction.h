// An end-to-end test of a live-extractor plug-in: the simulated pod streams a
// named stimulus through the driver, and the test drives the plug-in as the
// front end does (OpenVeltraFile, StartExtraction, poll and drain,
// StopExtraction, drain, CloseVeltraFile). The test links one plug-in, whose
// skeleton exports these functions.
#pragma once

#include "extractor_exports.h"
#include "link/pod_identity.h"
#include "link/pod_link.h"
#include "sim/pod/sim_bus.h"
#include "sim/stimuli.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace veltra::test {

inline std::string drainRing() {
    std::string out(ExtractionBufferCount(), '\0');
    if (!out.empty()) GetNextData(reinterpret_cast<std::uint8_t*>(out.data()), static_cast<std::uint32_t>(out.size()));
    return out;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The text with every "\n" as CR LF, as the output file holds it.
inline std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

class PodExtraction : public ::testing::Test {
protected:
    explicit PodExtraction(const char* stimulus) : stimulus_(stimulus) {}

    void SetUp() override {
        bus_ = std::make_shared<sim::SimBus>();
        sim::PodConfig c;
        c.vendorId = kPodVendorId;
        c.productId = kPodProductId;
        c.releaseNumber = kSimulatedPodRelease;
        c.speed = 1;
        const std::string name = stimulus_;
        c.samples = [name](const sim::StimulusParams& p) { return sim::makeStimulus(name, p); };
        pod_ = bus_->plug(c);
        reloadPodLink(bus_);
        path_ = ::testing::TempDir() + std::string("extraction_") + stimulus_ + "_" + std::to_string(::getpid()) +
                ".txt";
    }
    void TearDown() override {
        StopExtraction();
        CloseVeltraFile();
        drainRing();
        ExtractBufferOverflow();
        reloadPodLink(std::make_shared<sim::SimBus>());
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

    const char* stimulus_;
    std::shared_ptr<sim::SimBus> bus_;
    std::shared_ptr<sim::SimPod> pod_;
    std::string path_;
};

}  // namespace veltra::test
