// An end-to-end test of a live-extractor plug-in: the simulated pod streams a
// named stimulus through the driver, and the test drives the plug-in as the
// front end does (OpenVeltraFile, StartExtraction, poll and drain,
// StopExtraction, drain, CloseVeltraFile). The test links one plug-in, whose
// skeleton exports these functions.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "extractor_exports.h"
#include "link/pod_identity.h"
#include "link/pod_link.h"
#include "live_text.h"
#include "rate_codes.h"
#include "sim/pod/sim_bus.h"
#include "sim/stimuli.h"
#include "veltra.h"
#include "wait_for.h"

namespace veltra::test {

// Of the driver's 399 stream blocks.
inline constexpr std::uint32_t kHalfTheStreamRing = 200;

// Plugs into `bus` a simulated pod that streams the named stimulus, and makes
// `bus` the driver's. It streams at the stimulus's rate, but its clock waits
// while the host has no transfer queued, and its transfers wait for delivery
// while the driver's ring is half full, so a busy machine (or a sanitizer's
// slow decoder) delays the text and never loses any of it.
inline std::shared_ptr<sim::SimPod> plugStimulusPod(const std::shared_ptr<sim::SimBus>& bus,
                                                    const std::string& stimulus) {
    sim::PodConfig c;
    c.vendorId = kPodVendorId;
    c.productId = kPodProductId;
    c.releaseNumber = kSimulatedPodRelease;
    c.speed = 1;
    c.sampleClock = sim::SampleClock::WaitsForHost;
    c.consumerBehind = [] { return StreamBufferCount() >= kHalfTheStreamRing; };
    c.samples = [stimulus](const sim::StimulusParams& p) { return sim::makeStimulus(stimulus, p); };
    auto pod = bus->plug(c);
    reloadPodLink(bus);
    return pod;
}

// Gives the driver an empty bus: no pod.
inline void unplugPod() {
    reloadPodLink(std::make_shared<sim::SimBus>());
}

// Leaves the plug-in as a new one: nothing running, no file, an empty ring,
// no overflow pending.
inline void resetPlugin() {
    StopExtraction();
    CloseVeltraFile();
    drainRing();
    ExtractBufferOverflow();
}

// What the stimulus's first blocks decode to, at least `bytes` of text: the
// pod's stream from its first sample (seed 1) at `rate`, read block after
// block into `block` and decoded by decode(), the decoder already reset.
// `text` is the ring's text before the first block.
template <class Decode>
std::string decodeStimulus(const std::string& stimulus, double rate, std::size_t bytes,
                           std::uint8_t* block, std::size_t blockSize, Decode decode,
                           std::string text = {}) {
    sim::StimulusParams p;
    p.sampleRateHz = rate;
    auto source = sim::makeStimulus(stimulus, p);
    while (text.size() < bytes) {
        source->read(block, blockSize);
        decode();
        text += drainRing();
    }
    return text;
}

class PodExtraction : public ::testing::Test {
  protected:
    explicit PodExtraction(const char* stimulus) : stimulus_(stimulus) {}

    void SetUp() override {
        bus_ = std::make_shared<sim::SimBus>();
        pod_ = plugStimulusPod(bus_, stimulus_);
        path_ = ::testing::TempDir() + std::string("extraction_") + stimulus_ + "_" +
                std::to_string(::getpid()) + ".txt";
        drainRing();
    }
    void TearDown() override {
        resetPlugin();
        unplugPod();
        std::remove(path_.c_str());
    }

    // Polls like the front end's timer until at least `bytes` were taken.
    std::string pollUntil(std::size_t bytes) {
        using namespace std::chrono_literals;
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + veltra::test::kPatience;
        while (text.size() < bytes && std::chrono::steady_clock::now() < deadline) {
            EXPECT_EQ(ExtractBufferOverflow(), 0);
            text += drainRing();
            std::this_thread::sleep_for(50ms);
        }
        return text;
    }

    // One run as the front end makes it, with start() its StartExtraction
    // call, until at least `bytes` of text were taken; `text` gets all of it,
    // and the file must hold exactly that text. Call under
    // ASSERT_NO_FATAL_FAILURE.
    template <class Start>
    void extractLikeTheFrontEnd(Start start, std::size_t bytes, std::string& text) {
        ASSERT_EQ(OpenVeltraFile(path_.c_str()), 1);
        ASSERT_EQ(start(), 1);
        text = pollUntil(bytes);
        EXPECT_EQ(StopExtraction(), 1);
        text += drainRing();
        ASSERT_EQ(CloseVeltraFile(), 1);
        EXPECT_EQ(ExtractBufferOverflow(), 0);

        ASSERT_GE(text.size(), bytes);
        EXPECT_EQ(readFile(path_), crlf(text));
    }

    // Without a pod nothing starts and nothing is written, not even a header.
    template <class Start>
    void expectNoStartWithoutPod(Start start) {
        unplugPod();
        ASSERT_EQ(OpenVeltraFile(path_.c_str()), 1);
        EXPECT_EQ(start(), 0);
        EXPECT_EQ(StopExtraction(), 1);
        EXPECT_EQ(ExtractionBufferCount(), 0u);
        CloseVeltraFile();
        EXPECT_EQ(readFile(path_), "");
    }

    // A start whose arguments the plug-in refuses returns 0 before anything
    // happens: the pod is not touched (no firmware, no command), no text is
    // written (not even a header), nothing runs for a stop to end. The ring
    // must be empty before the call.
    template <class Start>
    void expectRefused(Start start) {
        pod_->clearRecords();
        EXPECT_EQ(start(), 0);
        EXPECT_EQ(StopExtraction(), 1);
        EXPECT_TRUE(pod_->controlLog().empty());
        EXPECT_TRUE(pod_->commandLog().empty());
        EXPECT_EQ(ExtractionBufferCount(), 0u);
    }

    // For a plug-in that takes its RateCode from its caller (startAt(code)
    // passes the code and the front end's other arguments): every code of the
    // table streams at its rate, and a code outside it at 24 MHz, the rate
    // the pod samples such a code at.
    template <class StartAt>
    void expectEveryCodeStreams(StartAt startAt) {
        ASSERT_EQ(OpenVeltraFile(path_.c_str()), 1);
        const auto streamsAt = [&](std::uint32_t code, double hz) {
            SCOPED_TRACE(code);
            ASSERT_EQ(startAt(code), 1);
            EXPECT_EQ(pod_->sampleRate(), hz);
            EXPECT_EQ(pod_->commandLog().back().bytes,
                      (std::vector<std::uint8_t>{0x01, static_cast<std::uint8_t>(48e6 / hz - 1)}));
            EXPECT_EQ(StopExtraction(), 1);
        };
        for (const PinnedRate& r : kPinnedRates) streamsAt(r.code, r.hz);
        for (std::uint32_t code : kNoRateCodes) streamsAt(code, kFallbackSamplingHz);
        drainRing();
        ExtractBufferOverflow();  // a slow (sanitised) build may lose blocks here
        CloseVeltraFile();
    }

    // Whether decoded text reaches the ring.
    static bool textArrives() {
        using namespace std::chrono_literals;
        const auto deadline = std::chrono::steady_clock::now() + veltra::test::kPatience;
        while (ExtractionBufferCount() == 0) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    // A process that ends while an extraction runs (no StopExtraction) ends
    // normally: the worker stops before the plug-in's and the driver's state
    // is torn down.
    template <class Start>
    void expectProcessEndsNormallyWhileExtracting(Start start) {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_EXIT(
            {
                if (start() != 1) std::_Exit(3);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "");
    }

    const char* stimulus_;
    std::shared_ptr<sim::SimBus> bus_;
    std::shared_ptr<sim::SimPod> pod_;
    std::string path_;
};

}  // namespace veltra::test
