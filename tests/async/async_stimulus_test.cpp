// The simulated pod's "async" stimulus, read by sigrok's UART decoder and by
// the live decoder: both find the same characters on TX and on RX.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../common/sigrok.h"
#include "async_harness.h"
#include "sim/stimuli.h"

namespace {

using namespace asynctest;

TEST(AsyncStimulus, SigrokAndTheLiveDecoderReadTheSameCharacters) {
    if (!veltra::test::haveSigrok()) GTEST_SKIP() << "sigrok-cli is not installed";
    veltra::sim::StimulusParams p;
    p.sampleRateHz = 1e6;  // the plug-in's rate for 9,600 baud
    p.seed = 3;
    auto stimulus = veltra::sim::makeStimulus("async", p);
    ASSERT_TRUE(stimulus);
    std::vector<std::uint8_t> stream(4 * kBlock);
    stimulus->read(stream.data(), stream.size());

    auto d = std::make_unique<LiveDecoder>();
    d->reset(d->setChannels(0x30, AsyncFormat{}, false), 1'000'000);
    const auto chars = characters(runStream(*d, stream));
    for (unsigned line = 0; line < 2; ++line) {
        std::vector<std::string> ours;
        for (const AsyncEvent& e : chars) {
            if (e.channel != line) continue;
            EXPECT_EQ(e.flags, 0);
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02X", e.data);
            ours.push_back(hex);
        }
        const char* role = line == 0 ? "tx" : "rx";
        const std::string args = std::string("-P uart:") + role + "=" + std::to_string(4 + line) +
                                 ":baudrate=9600 -A uart=" + role + "-data";
        auto theirs = veltra::test::sigrokAnnotations(stream, 1e6, args, "async_stimulus");
        // A character cut by the end of the stream is the live decoder's
        // (it pads with an idle line) but not sigrok's.
        if (ours.size() == theirs.size() + 1) ours.pop_back();
        ASSERT_GT(ours.size(), 100u) << role;
        EXPECT_EQ(ours, theirs) << role;
    }
}

}  // namespace
