// A bus tab end to end through the front end's logic: the monitoring
// window's Monitor, with the real driver and plug-in loaded by name from the
// test's folder, on the simulated pod that VELTRA_SIM_POD names (ctest runs
// this program once per tab, each with its stimulus). The output file must
// hold exactly the traffic of the stimulus, as the synthesiser made it from
// the stimulus's seed, and the text box its first part.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../common/wait_for.h"
#include "logic/monitor.h"
#include "logic/plugin_binding.h"
#include "sim/i2s.h"
#include "sim/onewire.h"
#include "sim_pod_clock.h"

namespace veltra::frontend {
namespace {

class TabSetup final : public SetupView {
  public:
    int selectedTab() const override { return tab; }
    std::vector<FrameState> frames(int t) const override {
        return t == tab ? choices : defaultFrames(t);
    }
    std::string fileName() const override { return file; }
    int tab = 0;
    std::vector<FrameState> choices;
    std::string file;
};

std::string timeText(std::uint64_t sample, double rate) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%f", static_cast<double>(sample) / rate);
    return buf;
}

std::string hexText(std::uint32_t v, const char* format) {
    char buf[16];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

// The text of the "i2s" stimulus (seed 1) decoded with the I2S tab's default
// options: at least `bytes` of it.
std::string i2sText(std::size_t bytes) {
    std::mt19937 rng(1);
    sim::Waveform wave(24e6);
    sim::I2sBus bus(wave, 3.072e6, sim::kI2sStimulusFormat);
    bus.idle(4 * bus.period());
    std::string out;
    std::size_t done = 0;
    while (out.size() < bytes) {
        for (const sim::I2sFrame& f : sim::randomI2sFrames(rng, 16, sim::kI2sStimulusFormat.bits))
            bus.frame(f.left, f.right);
        const auto& frames = bus.frames();
        for (; done < frames.size() && frames[done].complete(); ++done) {
            const sim::I2sFrame& f = frames[done];
            out += "\n" + timeText(wave.sampleAt(f.leftTime), 24e6) + "," + hexText(f.left, "%X") +
                   "," + hexText(f.right, "%X");
        }
    }
    return out;
}

// The text of the "1wire" stimulus (seed 1) at 4 MHz with time stamps.
std::string oneWireText(std::size_t bytes) {
    std::mt19937 rng(1);
    sim::Waveform wave(4e6);
    sim::OneWireBus bus(wave);
    bus.idle(100e-6);
    std::string out;
    while (out.size() < bytes) {
        bus.setTiming(sim::OneWireTiming::random(rng));
        bus.send(sim::randomOneWireTraffic(rng, 1));
        for (const sim::OneWireEvent& e : bus.events()) {
            if (e.kind == sim::OneWireEvent::Kind::Reset)
                out += "\n" + timeText(wave.sampleAt(e.time), 4e6) + ",";
            else
                out += hexText(e.value, "%02X") + ",";
        }
        bus.clearEvents();
    }
    return out;
}

struct TabCase {
    const char* stimulus;  // the VELTRA_SIM_POD that the tab's run needs
    int tab;
    std::vector<FrameState> choices;
    std::size_t enough;  // bytes to wait for
    std::function<std::string(std::size_t)> expected;
};

void runTab(const TabCase& c) {
    const char* pod = std::getenv("VELTRA_SIM_POD");
    if (!pod || std::string(pod) != c.stimulus)
        GTEST_SKIP() << "needs VELTRA_SIM_POD=" << c.stimulus << " (ctest sets it)";

    std::vector<std::string> fatal;
    const std::string folder = executableFolder();
    ASSERT_TRUE(testing::simulatedPodsWaitForTheHost(folder));
    PluginSet plugins(folder, [&](const std::string& m) { fatal.push_back(m); });
    TabSetup setup;
    setup.tab = c.tab;
    setup.choices = c.choices;
    setup.file = ::testing::TempDir() + "tab_e2e_" + std::to_string(::getpid()) + ".csv";
    Monitor monitor(plugins, setup,
                    driverPodEnumerator(folder, [&](const std::string& m) { fatal.push_back(m); }));

    // The window's load, then its timer every 50 ms.
    auto now = Monitor::Clock::now();
    ASSERT_EQ(monitor.load(now), "");
    ASSERT_TRUE(fatal.empty()) << fatal.front();
    ASSERT_TRUE(monitor.running());
    const auto deadline = now + veltra::test::kPatience;
    while (monitor.totalBytes() < static_cast<std::int64_t>(c.enough) &&
           Monitor::Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        monitor.tick(Monitor::Clock::now(), [](const std::string& report) {
            ADD_FAILURE() << report;
            return true;
        });
    }
    monitor.stopMonitoring();
    EXPECT_FALSE(monitor.running());
    ASSERT_GE(monitor.totalBytes(), static_cast<std::int64_t>(c.enough));

    std::ifstream in(setup.file, std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(setup.file.c_str());
    std::string text;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r') {
            ASSERT_TRUE(i + 1 < raw.size() && raw[i + 1] == '\n') << "lone CR at " << i;
            continue;
        }
        text += raw[i];
    }
    ASSERT_GE(static_cast<std::int64_t>(text.size()), monitor.totalBytes());
    const std::string expected = c.expected(text.size());
    EXPECT_EQ(text, expected.substr(0, text.size()));
    // The text box: the banner, then the beginning of the same text.
    const std::string shown = monitor.text().substr(std::string(kBanner).size());
    ASSERT_EQ(monitor.text().rfind(kBanner, 0), 0u);
    EXPECT_FALSE(shown.empty());
    EXPECT_EQ(shown, text.substr(0, shown.size()));
}

TEST(FrontEndTab, OneWire) {
    // "1-Wire": no options.
    runTab({"1wire", 0, {}, 600, oneWireText});
}

TEST(FrontEndTab, I2S) {
    // "I2S" with its default options: 1 byte per channel, "I2S Mode", "LSB".
    runTab({"i2s", 4, defaultFrames(4), 30'000, i2sText});
}

}  // namespace
}  // namespace veltra::frontend
