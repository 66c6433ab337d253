// The USB plug-in end to end: the simulated pod streams the usb-fs or usb-ls
// stimulus through the driver, and the front end's sequence (OpenVeltraFile,
// StartExtraction with the USB tab's arguments, poll and drain,
// StopExtraction, drain, CloseVeltraFile) gives a ring text and a file that
// hold the header and then exactly the traffic that the stimulus sent.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "../common/pod_extraction.h"
#include "VeltraUSB.h"
#include "usb_live_harness.h"
#include "veltra.h"

namespace {

using namespace usbtest;
using namespace std::chrono_literals;
using veltra::sim::UsbTraffic;

using veltra::test::crlf;
using veltra::test::drainRing;
using veltra::test::readFile;

struct Tab {
    const char* stimulus;
    std::uint8_t fullSpeed;
    std::uint8_t showSof;
};

void PrintTo(const Tab& t, std::ostream* os) {
    *os << t.stimulus << (t.showSof ? " with SOF" : "");
}

class UsbExtraction : public veltra::test::PodExtraction,
                      public ::testing::WithParamInterface<Tab> {
  protected:
    UsbExtraction() : PodExtraction(GetParam().stimulus) {}

    // The USB tab's arguments: pod 1, speed, SOF, then 0, 1, 0, 0, 1, 1,
    // 999, 999 (hexadecimal bytes, time stamps on, no filters).
    std::int32_t startLikeTheFrontEnd() {
        return StartExtraction(1, GetParam().fullSpeed, GetParam().showSof, 0, 1, 0, 0, 1, 1, 999,
                               999);
    }

    // Polls like the front end's timer until at least `bytes` were taken.
    // Records whether the driver reported a dropped block, where
    // PodExtraction::pollUntil fails.
    std::string pollUntil(std::size_t bytes) {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + veltra::test::kPatience;
        while (text.size() < bytes && std::chrono::steady_clock::now() < deadline) {
            const std::uint8_t overflow = ExtractBufferOverflow();
            EXPECT_NE(overflow, 1);  // the text ring never fills here
            dropped_ = dropped_ || overflow == 2;
            text += drainRing();
            std::this_thread::sleep_for(50ms);
        }
        return text;
    }

    // One extraction as the front end runs it, into text and the file.
    // False when the driver dropped a block: a stall of a loaded machine
    // longer than the reader's wait, after which the text lacks that block.
    bool extract(std::string& text, std::size_t bytes) {
        dropped_ = false;
        EXPECT_EQ(OpenVeltraFile(path_.c_str()), 1);
        EXPECT_EQ(startLikeTheFrontEnd(), 1);
        text = pollUntil(bytes);
        EXPECT_EQ(StopExtraction(), 1);
        text += drainRing();
        EXPECT_EQ(CloseVeltraFile(), 1);
        const std::uint8_t overflow = ExtractBufferOverflow();
        EXPECT_NE(overflow, 1);
        return !dropped_ && overflow != 2;
    }

    // The header and the text of the traffic that the stimulus sends, at
    // least `bytes` of it (the pod's seed and rate: 1, 24 or 8 MHz).
    std::string sentText(std::size_t bytes) {
        const bool full = GetParam().fullSpeed != 0;
        UsbTraffic traffic(full ? UsbSpeed::Full : UsbSpeed::Low, full ? 24e6 : 8e6, 1);
        LiveOptions o;
        o.fullSpeed = full;
        o.showSof = GetParam().showSof != 0;
        o.timestamps = true;
        std::string text;
        for (double until = 0.01; text.size() < bytes + 200; until *= 2) {
            traffic.runUntil(until);
            text = (full ? "FullSpeed\n" : "LowSpeed\n") + expectedText(traffic.bus().sent(), o);
        }
        return text;
    }

    bool dropped_ = false;
};

INSTANTIATE_TEST_SUITE_P(Usb, UsbExtraction,
                         ::testing::Values(Tab{"usb-fs", 1, 1}, Tab{"usb-fs", 1, 0},
                                           Tab{"usb-ls", 0, 1}),
                         [](const auto& p) {
                             return std::string(p.param.fullSpeed ? "Full" : "Low") +
                                    (p.param.showSof ? "Sof" : "");
                         });

TEST_P(UsbExtraction, TheTextIsExactlyTheStreamedTraffic) {
    std::string text;
    bool whole = false;
    for (int attempt = 0; attempt < 3 && !whole; ++attempt) whole = extract(text, 20'000);
    ASSERT_TRUE(whole) << "every run lost a block";

    ASSERT_GE(text.size(), 20'000u);
    EXPECT_EQ(readFile(path_), crlf(text));
    // Decoding stopped somewhere in the stream: the text is the beginning
    // of what was sent, every packet of it.
    const std::string sent = sentText(text.size());
    EXPECT_EQ(sent.substr(0, text.size()), text);
}

TEST_P(UsbExtraction, NoPodMeansNoStartAndNoHeader) {
    expectNoStartWithoutPod([this] { return startLikeTheFrontEnd(); });
}

}  // namespace
