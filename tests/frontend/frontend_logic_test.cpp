// The front end's logic without a screen: StartExtraction arguments per tab,
// the monitoring poll, the elapsed time, the "Go" rules, the output folder and
// the binding of libraries by name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "../common/fifo_reader.h"
#include "fake_extractor.h"
#include "logic/bus_tabs.h"
#include "logic/command_line.h"
#include "logic/demo_pod.h"
#include "logic/monitor.h"
#include "logic/output_file.h"
#include "logic/plugin_binding.h"
#include "logic/setup_logic.h"
#include "logic/start_args.h"
#include "logic/start_signatures.h"

namespace veltra::frontend {
namespace {

using testing::FakeExtractor;
using testing::FakePlugins;
using testing::streamText;

// ---------------------------------------------------------------- arguments

struct Edit {
    // Index into the list that defaultFrames gives for the case's tab. framesWith uses it without
    // a bounds check, so it must be below that list's length.
    int frame;
    int selected;                // -1: none selected (or a text frame)
    const char* text = nullptr;  // set: the frame's text box
};

// The name becomes the test's suffix through the naming lambda below, so each name must be unique
// and a valid identifier. The expected list is compared whole, so both its length and its order
// count.
struct ArgsCase {
    const char* name;
    int tab;
    std::vector<Edit> edits;
    std::vector<std::uint32_t> expected;
};

// Starts from the tab's defaults and applies the edits in order. An edit with text sets only that
// frame's text and leaves its selection alone; any other edit sets only the selection. A later
// edit to the same frame overwrites an earlier one. For example, {0, -1, " 115200 "} puts text in
// frame 0, and {1, 3} selects the fourth option of frame 1.
std::vector<FrameState> framesWith(int tab, const std::vector<Edit>& edits) {
    std::vector<FrameState> frames = defaultFrames(tab);
    for (const Edit& e : edits) {
        if (e.text) {
            frames[static_cast<std::size_t>(e.frame)].text = e.text;
        } else {
            frames[static_cast<std::size_t>(e.frame)].selected = e.selected;
        }
    }
    return frames;
}

class StartArguments : public ::testing::TestWithParam<ArgsCase> {};

// An empty error together with the exact list is the whole contract for a good set of options; one
// value out of place fails the comparison.
TEST_P(StartArguments, FollowTheTabsOptions) {
    const ArgsCase& c = GetParam();
    const StartArgs args = buildStartArgs(c.tab, framesWith(c.tab, c.edits));
    EXPECT_EQ(args.error, "");
    EXPECT_EQ(args.values, c.expected);
}

// All 32 bits set. It is the tenth value in both CAN cases.
constexpr std::uint32_t kAll = 0xFFFFFFFF;

// A case with no edits gives the tab's defaults. Each edit then moves particular values. In
// Async7MarkOneAndHalf, selecting option 1 in frames 1, 2 and 3 turns the third, fourth and
// seventh values from 8, 0, 2 into 7, 1, 3. On Serial the last value is 8 × (frame 0's selection +
// 1): 8 by default, then 16, 24 and 32 for selections 1 to 3. Baud text with blanks around it is
// accepted. The align box takes "a5" and "0xDEADBEEF" as hex.
INSTANTIATE_TEST_SUITE_P(
    Tabs, StartArguments,
    ::testing::Values(
        ArgsCase{"OneWire", 0, {}, {47, 1, 2, 0x10, 1, 1}},
        ArgsCase{"AsyncDefault", 1, {}, {1, 9600, 8, 0, 0x30, 0, 2}},
        ArgsCase{"Async7MarkOneAndHalf", 1, {{1, 1}, {2, 1}, {3, 1}}, {1, 9600, 7, 1, 0x30, 0, 3}},
        ArgsCase{"Async6SpaceTwo", 1, {{1, 2}, {2, 2}, {3, 2}}, {1, 9600, 6, 2, 0x30, 0, 4}},
        ArgsCase{"Async5EvenBaud",
                 1,
                 {{0, -1, " 115200 "}, {1, 3}, {2, 3}},
                 {1, 115200, 5, 3, 0x30, 0, 2}},
        ArgsCase{
            "AsyncOddMaxBaud", 1, {{0, -1, "24000000"}, {2, 4}}, {1, 24000000, 8, 4, 0x30, 0, 2}},
        ArgsCase{"AsyncNoDataBitsSelected", 1, {{1, -1}}, {1, 9600, 0, 0, 0x30, 0, 2}},
        ArgsCase{"CanDefault", 2, {}, {1, 250000, 1, 0, 1, 0, 1, 0, 1, kAll, 0}},
        ArgsCase{"CanBitRate", 2, {{0, -1, "500000"}}, {1, 500000, 1, 0, 1, 0, 1, 0, 1, kAll, 0}},
        ArgsCase{"I2C", 3, {}, {1, 1, 0, 1, 0, 1, 0, 1, 0x10, 0x08}},
        ArgsCase{"I2SDefault", 4, {}, {247, 1, 2, 0x40, 0x08, 0x10, 1, 1, 1, 0}},
        ArgsCase{"I2S2Bytes", 4, {{0, 1}}, {247, 1, 2, 0x40, 0x08, 0x10, 1, 2, 1, 0}},
        ArgsCase{"I2S3BytesMsb", 4, {{0, 2}, {2, 1}}, {247, 1, 2, 0x40, 0x08, 0x10, 1, 3, 1, 1}},
        ArgsCase{"I2S4BytesLeft", 4, {{0, 3}, {1, 1}}, {247, 1, 2, 0x40, 0x08, 0x10, 1, 4, 0, 0}},
        ArgsCase{"SerialDefault", 5, {}, {247, 0, 1, 0, 1, 2, 8}},
        ArgsCase{"SerialValueA5",
                 5,
                 {{0, 3}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, -1, "a5"}},
                 {247, 1, 0, 0xA5, 0, 0, 32}},
        ArgsCase{"Serial2Bytes0x",
                 5,
                 {{0, 1}, {5, -1, "0xDEADBEEF"}},
                 {247, 0, 1, 0xDEADBEEF, 1, 2, 16}},
        ArgsCase{"Serial3Bytes", 5, {{0, 2}}, {247, 0, 1, 0, 1, 2, 24}},
        ArgsCase{"SMBusBlankSeparated", 6, {}, {1, 1, 0, 1, 0, 0, 0, 1, 0x10, 0x08}},
        ArgsCase{"SpiDefault", 7, {}, {247, 1, 2, 0x40, 0x08, 0x10, 0x20, 1, 1, 0, 3}},
        ArgsCase{"SpiLsbFallingHigh",
                 7,
                 {{0, 1}, {1, 1}, {2, 1}, {3, 1}},
                 {247, 0, 2, 0x40, 0x08, 0x10, 0x20, 0, 0, 1, 3}},
        ArgsCase{
            "SpiNoSlaveSelectMode", 7, {{2, -1}}, {247, 1, 2, 0x40, 0x08, 0x10, 0x20, 1, 1, 1, 3}},
        ArgsCase{"UsbDefault", 8, {}, {1, 1, 1, 0, 1, 0, 0, 1, 1, 999, 999}},
        ArgsCase{"UsbLowHideSof", 8, {{0, 1}, {1, 1}}, {1, 0, 0, 0, 1, 0, 0, 1, 1, 999, 999}}),
    [](const ::testing::TestParamInfo<ArgsCase>& p) { return std::string(p.param.name); });

// The frame is the one whose text is bad. Its caption from busTabs has to appear in the error.
struct BadTextCase {
    const char* name;
    int tab;
    int frame;
    const char* text;
};

class StartArgumentsRefuse : public ::testing::TestWithParam<BadTextCase> {};

// A refusal gives back no values at all, not a partial list. The error is found by the frame's
// caption, so the check still holds if the wording around it changes.
TEST_P(StartArgumentsRefuse, TextThatIsNoNumber) {
    const BadTextCase& c = GetParam();
    const StartArgs args = buildStartArgs(c.tab, framesWith(c.tab, {{c.frame, -1, c.text}}));
    EXPECT_TRUE(args.values.empty());
    EXPECT_NE(args.error.find(busTabs()[c.tab].frames[c.frame].caption), std::string::npos)
        << args.error;
}

// The decimal boxes refuse letters, empty text, a sign, a fraction, and 4294967296, one past the
// largest 32-bit value. The CAN bit rate refuses a 0x prefix that the align box accepts. The align
// box refuses a non-hex digit, nine digits (more than 32 bits), and a prefix with no digits after
// it.
INSTANTIATE_TEST_SUITE_P(Tabs, StartArgumentsRefuse,
                         ::testing::Values(BadTextCase{"BaudLetters", 1, 0, "96OO"},
                                           BadTextCase{"BaudEmpty", 1, 0, ""},
                                           BadTextCase{"BaudNegative", 1, 0, "-9600"},
                                           BadTextCase{"BaudFraction", 1, 0, "9600.5"},
                                           BadTextCase{"BaudTooBig", 1, 0, "4294967296"},
                                           BadTextCase{"BitRateHex", 2, 0, "0x3D090"},
                                           BadTextCase{"AlignNotHex", 5, 5, "G1"},
                                           BadTextCase{"AlignTooLong", 5, 5, "123456789"},
                                           BadTextCase{"AlignBarePrefix", 5, 5, "0x"}),
                         [](const ::testing::TestParamInfo<BadTextCase>& p) {
                             // Uses the case name as the test name, as the argument suite does.
                             return std::string(p.param.name);
                         });

// Each tab calls its plug-in through that plug-in's own StartExtraction type.
TEST(StartTypes, EachTabCallsItsPluginsType) {
    // Indexed by tab number, 0 to 8. SM Bus (tab 6) has no type of its own and uses the I2C start
    // type.
    const std::type_info* expected[kBusTabCount] = {
        &typeid(Start1Wire*), &typeid(StartAsync*), &typeid(StartCAN*),
        &typeid(StartI2C*),   &typeid(StartI2S*),   &typeid(StartSerial*),
        &typeid(StartI2C*),   &typeid(StartSPI*),   &typeid(StartUSB*)};
    // The library each tab binds by name. This list is the same one that the binding tests and the
    // end-to-end run load from the program's folder.
    const char* libraries[kBusTabCount] = {
        "libVeltra1Wire.so", "libVeltraAsync.so", "libVeltraCAN.so",
        "libVeltraI2C.so",   "libVeltraI2S.so",   "libVeltraSerial.so",
        "libVeltraSMBus.so", "libVeltraSPI.so",   "libVeltraUSB.so"};
    // Besides the type and the library, the tab's list of arguments must be as long as its start
    // function's arity. The invoker depends on that match.
    for (int tab = 0; tab < kBusTabCount; ++tab) {
        const BusTab& bus = busTabs()[tab];
        EXPECT_EQ(*bus.signature, *expected[tab]) << bus.caption;
        EXPECT_STREQ(bus.library, libraries[tab]) << bus.caption;
        EXPECT_EQ(bus.args.size(), bus.arity) << bus.caption;
    }
}

// The USB start mixes widths: 32, eight times 8, 32, 32 bits.
std::vector<std::uint32_t> gUsbSeen;
// Has the same shape as the USB start. It widens every parameter back to 32 bits into gUsbSeen. It
// returns 7 so the test can see that invoke hands back the called function's own result.
std::int32_t recordUsb(std::uint32_t pod, std::uint8_t a, std::uint8_t b, std::uint8_t c,
                       std::uint8_t d, std::uint8_t e, std::uint8_t f, std::uint8_t g,
                       std::uint8_t h, std::uint32_t ep, std::uint32_t addr) {
    gUsbSeen = {pod, a, b, c, d, e, f, g, h, ep, addr};
    return 7;
}

TEST(StartTypes, InvokerPassesEachValueInItsWidth) {
    // Tab 8 is USB, as the type table above shows.
    const BusTab& usb = busTabs()[8];
    // Each of the eight middle values fits in 8 bits. 999 needs one of the 32-bit parameters, so a
    // value passed in the wrong width would come back changed.
    const std::vector<std::uint32_t> values = {1, 1, 0, 0, 1, 0, 0, 1, 1, 999, 999};
    // The function pointer goes in as void*. invoke has to call it through the tab's own signature
    // for the 11 values to land in their parameters.
    EXPECT_EQ(usb.invoke(reinterpret_cast<void*>(&recordUsb), values), 7);
    EXPECT_EQ(gUsbSeen, values);
    // A list of the wrong length is refused, not read past.
    gUsbSeen.clear();
    // Three values against an arity of 11. invoke returns 0, and the emptied gUsbSeen shows the
    // function was never called.
    const std::vector<std::uint32_t> shortList = {1, 1, 0};
    EXPECT_EQ(usb.invoke(reinterpret_cast<void*>(&recordUsb), shortList), 0);
    EXPECT_TRUE(gUsbSeen.empty());
}

// ---------------------------------------------------------------- monitor

class FixedSetup final : public SetupView {
  public:
    // Gives the monitor the selected tab, its frames and the file name without any widgets.
    int selectedTab() const override { return tab; }
    // When overrides is set it is returned for every tab, so a test that sets it must also set tab
    // to match.
    std::vector<FrameState> frames(int t) const override {
        return overrides.empty() ? defaultFrames(t) : overrides;
    }
    std::string fileName() const override { return file; }
    // Tab 3 is I2C in the tab tables above.
    int tab = 3;
    std::vector<FrameState> overrides;
    // Only passed to the fake's openFile, which records it and touches no disk.
    std::string file = "/tmp/out.csv";
};

class MonitorPoll : public ::testing::Test {
  protected:
    using Clock = Monitor::Clock;
    // Five hours after the clock's epoch. Every tick takes an explicit time, and the elapsed text
    // is measured from the time given to load or restart.
    Clock::time_point t0 = Clock::time_point{} + std::chrono::hours(5);
    // One fake per tab. plugin() picks the one for setup.tab at the moment it is called.
    FakePlugins plugins;
    FixedSetup setup;
    int enumerated = 0;
    // The pod enumerator counts its calls and reports one pod with ID 0x0100.
    Monitor monitor{plugins, setup, [this](std::uint32_t* ids) {
                        ++enumerated;
                        ids[0] = 0x0100;
                        return 1;
                    }};
    // Change setup.tab before load so that the monitor and the test both use the same fake.
    FakeExtractor& plugin() { return plugins[setup.tab]; }
    // One poll; its reports are recorded, and shown unless reportShown is off.
    Monitor::Tick tick(Clock::time_point now) {
        // Each report is logged twice: in reports, and as "report" in the fake's pollLog, which
        // puts it in order with the overflow and count calls. Returning reportShown tells the
        // monitor whether the report was actually displayed.
        return monitor.tick(now, [this](const std::string& text) {
            reports.push_back(text);
            plugin().pollLog.push_back("report");
            return reportShown;
        });
    }
    std::vector<std::string> reports;
    bool reportShown = true;
};

// The pods are counted once. Then the file is opened before the start, and the start's first
// argument is 1, which is the count the enumerator returned.
TEST_F(MonitorPoll, LoadOpensTheFileThenStartsWithThePodNumber) {
    EXPECT_EQ(monitor.load(t0), "");
    EXPECT_EQ(enumerated, 1);
    EXPECT_TRUE(monitor.running());
    EXPECT_EQ(plugin().calls, (std::vector<std::string>{"open /tmp/out.csv", "start"}));
    EXPECT_EQ(plugin().startArgs[0], 1u);
    EXPECT_EQ(monitor.text(), "Veltra Data Extraction ");
}

// The first 600 bytes are all shown. The next 300 are counted but not shown, so the byte count
// reaches 900 while the text keeps only the first 600.
TEST_F(MonitorPoll, SixHundredBytesShownThenNothingMore) {
    monitor.load(t0);
    plugin().waiting = 600;
    Monitor::Tick t = tick(t0 + std::chrono::milliseconds(50));
    EXPECT_EQ(t.appended, streamText(0, 600));
    EXPECT_EQ(monitor.totalBytes(), 600);
    EXPECT_EQ(monitor.bytesText(), "600");
    plugin().waiting = 300;
    t = tick(t0 + std::chrono::milliseconds(100));
    EXPECT_EQ(t.appended, "");
    EXPECT_TRUE(t.counted);
    EXPECT_EQ(monitor.bytesText(), "900");
    EXPECT_EQ(monitor.text(), std::string("Veltra Data Extraction ") + streamText(0, 600));
}

// All 2000 bytes go out in one take, and 1002 of them are shown. The fake fills up to 4096 bytes,
// so the shown text can be checked against the stream.
TEST_F(MonitorPoll, TwoThousandBytesShowTheFirst1002) {
    monitor.load(t0);
    plugin().waiting = 2000;
    const Monitor::Tick t = tick(t0);
    EXPECT_EQ(t.appended, streamText(0, 1002));
    EXPECT_EQ(monitor.totalBytes(), 2000);
    EXPECT_EQ(plugin().takes, (std::vector<std::uint32_t>{2000}));
}

// The first tick shows 499 bytes. Because 499 is under 500, the second tick still shows its 10.
// After that 509 have been shown, so the third tick shows nothing.
TEST_F(MonitorPoll, SmallFirstTicksKeepShowingUntil500) {
    monitor.load(t0);
    plugin().waiting = 499;
    tick(t0);
    plugin().waiting = 10;
    EXPECT_EQ(tick(t0).appended, streamText(499, 10));  // 499 < 500: still shown
    plugin().waiting = 10;
    EXPECT_EQ(tick(t0).appended, "");
}

// 25,165,824 bytes (24 × 1,048,576) is the most one tick takes. The 1,000 bytes left over come on
// the next tick as a second take.
TEST_F(MonitorPoll, MoreThanOneBufferWaitingIsTakenOverTwoTicks) {
    monitor.load(t0);
    plugin().waiting = 25'165'824 + 1'000;
    tick(t0);
    tick(t0);
    EXPECT_EQ(plugin().takes, (std::vector<std::uint32_t>{25'165'824, 1'000}));
    EXPECT_EQ(monitor.totalBytes(), 25'166'824);
}

// At 61 s the time reads 00:01:01. Nothing is taken and counted stays false, so only the time
// changes.
TEST_F(MonitorPoll, EmptyRingChangesOnlyTheTime) {
    monitor.load(t0);
    const Monitor::Tick t = tick(t0 + std::chrono::seconds(61));
    EXPECT_EQ(t.elapsed, "00:01:01");
    EXPECT_FALSE(t.counted);
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(plugin().takes.empty());  // never asked for 0 bytes
    EXPECT_EQ(monitor.totalBytes(), 0);
}

// 90 × 25,165,824 = 2,264,924,160, which is more than 2,147,483,647. Both the total and its text
// must hold it without wrapping.
TEST_F(MonitorPoll, CountGoesPastTwoGigabytes) {
    monitor.load(t0);
    for (int i = 0; i < 90; ++i) {
        plugin().waiting = 25'165'824;
        tick(t0);
    }
    EXPECT_EQ(monitor.totalBytes(), 90LL * 25'165'824);
    EXPECT_EQ(monitor.bytesText(), "2264924160");
}

// The code is the overflow value the fake returns. waiting is the text in the ring at that moment.
// message is the exact report expected.
struct OverflowCase {
    const char* name;
    int tab;
    std::uint8_t code;
    std::uint64_t waiting;
    const char* message;
};

// Adds parameters to the poll fixture, so each case gets a fresh monitor and fakes.
class MonitorOverflow : public MonitorPoll, public ::testing::WithParamInterface<OverflowCase> {};

// The tab is set before load so the monitor binds that tab's fake. The second overflow with the
// same code comes in the same episode and must not add a report.
TEST_P(MonitorOverflow, IsReported) {
    const OverflowCase& c = GetParam();
    setup.tab = c.tab;
    monitor.load(t0);
    plugin().overflows = {c.code};
    plugin().waiting = c.waiting;
    tick(t0);
    EXPECT_EQ(reports, (std::vector<std::string>{c.message}));
    // Monitoring goes on: the waiting text is taken, up to one buffer.
    EXPECT_EQ(monitor.totalBytes(),
              static_cast<std::int64_t>(std::min<std::uint64_t>(c.waiting, 25'165'824)));
    plugin().overflows = {c.code};
    tick(t0);
    EXPECT_EQ(reports.size(), 1u);  // once per episode
}

// I2C and USB report just "Buffer Overflow!". SPI adds the code and the length, and the length is
// capped at one tick's take: 30,000,000 is shown as 25165824.
INSTANTIATE_TEST_SUITE_P(Tabs, MonitorOverflow,
                         ::testing::Values(OverflowCase{"I2CRing", 3, 1, 40, "Buffer Overflow!"},
                                           OverflowCase{"UsbStream", 8, 2, 8, "Buffer Overflow!"},
                                           OverflowCase{"SpiStreamWithCount", 7, 2, 700,
                                                        "Buffer Overflow! 2 length= 700"},
                                           OverflowCase{"SpiCountCapped", 7, 1, 30'000'000,
                                                        "Buffer Overflow! 1 length= 25165824"}),
                         [](const ::testing::TestParamInfo<OverflowCase>& p) {
                             return std::string(p.param.name);
                         });

// The file opened for the failed start is closed again, right after it.
TEST_F(MonitorPoll, FailedStartReportsAndClosesTheFile) {
    plugin().startResult = 0;
    EXPECT_EQ(monitor.load(t0), "Extraction Failed");
    EXPECT_FALSE(monitor.running());
    EXPECT_EQ(plugin().calls, (std::vector<std::string>{"open /tmp/out.csv", "start", "close"}));
    // The unload steps after a failed start stop nothing.
    monitor.stopMonitoring();
    EXPECT_EQ(plugin().calls.size(), 3u);
}

// The override applies to every tab, so tab 1 is set to match it.
TEST_F(MonitorPoll, TextBoxThatIsNoNumberStartsNothing) {
    setup.tab = 1;
    setup.overrides = framesWith(1, {{0, -1, "fast"}});
    const std::string message = monitor.load(t0);
    // The message names the box by its caption, as the argument refusal does.
    EXPECT_NE(message.find("Baud Rate"), std::string::npos) << message;
    EXPECT_FALSE(monitor.running());
    EXPECT_TRUE(plugin().calls.empty());  // no file opened, no start
}

// Stop comes before the drain, so nothing more enters the ring. The drain takes all 123 bytes in
// one take without counting them, and only then is the file closed.
TEST_F(MonitorPoll, StopDrainsTheRingUnshownAndClosesOnce) {
    monitor.load(t0);
    plugin().waiting = 123;
    monitor.stopMonitoring();
    EXPECT_EQ(plugin().calls,
              (std::vector<std::string>{"open /tmp/out.csv", "start", "stop", "close"}));
    EXPECT_EQ(plugin().takes, (std::vector<std::uint32_t>{123}));
    EXPECT_EQ(monitor.totalBytes(), 0);
    // The monitor is no longer running, so there is nothing to stop or close.
    monitor.stopMonitoring();  // a second stop does nothing
    EXPECT_EQ(plugin().calls.size(), 4u);
}

// 700 bytes are counted at 5 s before the restart.
TEST_F(MonitorPoll, RestartStartsOverInPlace) {
    monitor.load(t0);
    plugin().waiting = 700;
    tick(t0 + std::chrono::seconds(5));
    // The restart stops and closes, then opens and starts again. The text goes back to the banner,
    // the count to 0, and the clock starts from the restart time.
    EXPECT_EQ(monitor.restart(t0 + std::chrono::seconds(9)), "");
    EXPECT_EQ(monitor.text(), "Veltra Data Extraction ");
    EXPECT_EQ(monitor.totalBytes(), 0);
    // 10 s − 9 s = 1 s, measured from the restart and not from the load.
    EXPECT_EQ(tick(t0 + std::chrono::seconds(10)).elapsed, "00:00:01");
    EXPECT_EQ(plugin().calls, (std::vector<std::string>{"open /tmp/out.csv", "start", "stop",
                                                        "close", "open /tmp/out.csv", "start"}));
}

// On I2C the report comes right after the overflow call, before the count. On SPI it waits for the
// count, because its message includes the length.
TEST_F(MonitorPoll, OverflowIsReportedBeforeTheCountExceptOnSpi) {
    for (const int tab : {3, kSpiTab}) {
        setup.tab = tab;
        monitor.load(t0);
        // The first tick brings text, so a later overflow is told as an overflow and not as
        // silence.
        plugin().waiting = 10;  // text has come: overflows are told as they are
        tick(t0);
        plugin().overflows = {2};
        // Clears the first tick's calls so only the second tick's order is checked.
        plugin().pollLog.clear();
        tick(t0);
        const std::vector<std::string> expected =
            tab == kSpiTab ? std::vector<std::string>{"overflow", "count", "report"}
                           : std::vector<std::string>{"overflow", "report", "count"};
        EXPECT_EQ(plugin().pollLog, expected) << "tab " << tab;
        // Stopping before the next load lets the second tab start from a monitor that is not
        // running.
        monitor.stopMonitoring();
    }
}

// Five overflows in a row over 200 ms make one episode and one report.
TEST_F(MonitorPoll, OverflowIsReportedOncePerEpisode) {
    monitor.load(t0);
    plugin().waiting = 10;
    tick(t0);
    for (int i = 0; i < 5; ++i) {
        plugin().overflows = {2};
        tick(t0 + std::chrono::milliseconds(50 * i));
    }
    EXPECT_EQ(reports, (std::vector<std::string>{"Buffer Overflow!"}));
    // Text with no overflow ends the episode; the next overflow is a new one.
    plugin().waiting = 20;
    // A tick with text and no overflow (the fake returns 0 when its queue is empty) closes the
    // episode.
    tick(t0 + std::chrono::milliseconds(300));
    plugin().overflows = {1};
    // Code 1 opens a new episode, so a second identical report follows.
    tick(t0 + std::chrono::milliseconds(350));
    EXPECT_EQ(reports, (std::vector<std::string>{"Buffer Overflow!", "Buffer Overflow!"}));
}

// A report that was not shown does not count as told.
TEST_F(MonitorPoll, AReportThatCouldNotBeShownIsOfferedAgain) {
    monitor.load(t0);
    plugin().waiting = 10;
    tick(t0);
    reportShown = false;  // another report is still open
    plugin().overflows = {2};
    // The offer is recorded in reports even though it was not shown.
    tick(t0);
    reportShown = true;
    plugin().overflows = {2};
    // The same episode is offered again and shown this time.
    tick(t0 + std::chrono::milliseconds(50));
    EXPECT_EQ(reports, (std::vector<std::string>{"Buffer Overflow!", "Buffer Overflow!"}));
    plugin().overflows = {2};
    // Once shown, later overflows in the episode add nothing.
    tick(t0 + std::chrono::milliseconds(100));
    EXPECT_EQ(reports.size(), 2u);
}

// kNoSamples takes the place of "Buffer Overflow!" when no text has ever come.
TEST_F(MonitorPoll, OverflowsWithNoTextForASecondMeanNoSamples) {
    monitor.load(t0);
    // A pod that sends nothing: every stalled transfer is reported as lost.
    for (int ms = 0; ms <= 2000; ms += 150) {
        plugin().overflows = {2};
        tick(t0 + std::chrono::milliseconds(ms));
    }
    EXPECT_EQ(reports, (std::vector<std::string>{kNoSamples}));
}

// Here text came once, at t0. The overflows that follow give first the overflow report and then,
// as the silence goes on, kNoSamples, each once.
TEST_F(MonitorPoll, OverflowsAfterTextHasComeAndThenStoppedAreBothTold) {
    monitor.load(t0);
    plugin().waiting = 10;
    tick(t0);
    for (int ms = 150; ms <= 2000; ms += 150) {
        plugin().overflows = {2};
        tick(t0 + std::chrono::milliseconds(ms));
    }
    EXPECT_EQ(reports, (std::vector<std::string>{"Buffer Overflow!", kNoSamples}));
}

// The overflow and the first text arrive in the same tick. The overflow is reported, not swallowed
// as part of the start.
TEST_F(MonitorPoll, AnOverflowWithTheFirstTextIsToldWhenTheTextComes) {
    monitor.load(t0);
    plugin().overflows = {1};
    plugin().waiting = 10;
    tick(t0);
    EXPECT_EQ(reports, (std::vector<std::string>{"Buffer Overflow!"}));
}

// Text comes on every tick, so the overflows never count as silence. Only the first episode's
// report appears.
TEST_F(MonitorPoll, OverflowsWhileTextArrivesAreNoSilence) {
    monitor.load(t0);
    for (int ms = 0; ms <= 2000; ms += 150) {
        plugin().overflows = {2};
        plugin().waiting = 10;
        tick(t0 + std::chrono::milliseconds(ms));
    }
    EXPECT_EQ(reports, (std::vector<std::string>{"Buffer Overflow!"}));
}

// The fake's open fails without looking at the path. The message comes from checking the path: it
// names the file and the folder that does not exist.
TEST_F(MonitorPoll, FileThatCannotBeOpenedStartsNothing) {
    setup.file = "/nonexistent-veltra-folder/capture.csv";
    plugin().openResult = 0;
    const std::string message = monitor.load(t0);
    EXPECT_EQ(
        message,
        "The output file /nonexistent-veltra-folder/capture.csv cannot be written: the folder "
        "/nonexistent-veltra-folder does not exist.");
    // Only the open was tried: no start, and wroteFile stays false.
    EXPECT_FALSE(monitor.running());
    EXPECT_FALSE(monitor.wroteFile());
    EXPECT_EQ(plugin().calls,
              (std::vector<std::string>{"open /nonexistent-veltra-folder/capture.csv"}));
}

// After the first load the start ran, so the file counts as written.
TEST_F(MonitorPoll, OnlyAStartThatRanWroteTheFile) {
    monitor.load(t0);
    EXPECT_TRUE(monitor.wroteFile());
    plugin().startResult = 0;
    // The restart's start fails, and wroteFile goes back to false. It tells only about the latest
    // start.
    EXPECT_EQ(monitor.restart(t0), "Extraction Failed");
    EXPECT_FALSE(monitor.wroteFile());
}

// ---------------------------------------------------------------- elapsed time

struct FileFailureCase {
    // error is the errno the fake's fileError returns. held is the number of bytes it says the
    // file holds.
    const char* name;
    int error;
    std::uint64_t held;
    const char* message;
};

// gtest prints the case by its name instead of dumping the struct's bytes.
void PrintTo(const FileFailureCase& c, std::ostream* os) {
    *os << c.name;
}

// Adds file-failure parameters to the poll fixture.
class MonitorFileFailure : public MonitorPoll,
                           public ::testing::WithParamInterface<FileFailureCase> {};

// A failed write of the output file is told by the first poll that finds it,
// once, with the path, the system's reason and what the file holds; the stop
// keeps it for "Stop and View", which must not claim the capture was saved.
TEST_P(MonitorFileFailure, IsToldAtOnceWithThePathAndWhatTheFileHolds) {
    // The first tick has no failure: no report, and fileFailure stays empty.
    const FileFailureCase& c = GetParam();
    monitor.load(t0);
    plugin().waiting = 100;
    tick(t0);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(monitor.fileFailure(), "");

    plugin().fileErrno = c.error;
    plugin().fileHeld = c.held;
    reportShown = false;  // another report is still open: offered again
    // The failure is found and offered, but not shown.
    tick(t0 + std::chrono::milliseconds(50));
    reportShown = true;
    // Offered again and shown. The third tick finds the same failure and must stay silent, which
    // leaves the two copies that reports holds.
    tick(t0 + std::chrono::milliseconds(100));
    tick(t0 + std::chrono::milliseconds(150));
    EXPECT_EQ(reports, (std::vector<std::string>{c.message, c.message}));
    EXPECT_TRUE(monitor.fileFailureReported());

    // The message survives the stop, for "Stop and View" to use.
    monitor.stopMonitoring();
    EXPECT_EQ(monitor.fileFailure(), c.message);
}

// ENOSPC has its own wording. Any other errno is named by the system's text for it. Both give the
// path and the bytes held.
INSTANTIATE_TEST_SUITE_P(
    Errors, MonitorFileFailure,
    ::testing::Values(
        FileFailureCase{"DiskFull", ENOSPC, 65536,
                        "The disk is full: /tmp/out.csv holds the first 65536 bytes."},
        FileFailureCase{"IoError", EIO, 0,
                        "Writing /tmp/out.csv failed (Input/output error): it holds the first 0 "
                        "bytes."}),
    [](const auto& param) { return std::string(param.param.name); });

// A failed write ends the run: the poll that finds it takes the last text,
// stops the extraction and closes the file, and later polls keep the run's
// figures (before the mend the clock ran on and the count went on taking
// text, as if the run were live). A restart runs the clock again.
TEST_F(MonitorPoll, AFailedWriteEndsTheRunAndKeepsItsLastFigures) {
    using std::chrono::seconds;
    // 100 bytes are taken at 1 s, before any failure.
    monitor.load(t0);
    plugin().waiting = 100;
    tick(t0 + seconds(1));
    plugin().fileErrno = ENOSPC;
    plugin().fileHeld = 100;
    plugin().waiting = 50;
    // The failing tick still takes its 50 waiting bytes (total 150) and shows 00:00:03. It also
    // stops and closes, as the calls show.
    const Monitor::Tick found = tick(t0 + seconds(3));
    EXPECT_EQ(found.elapsed, "00:00:03");
    EXPECT_TRUE(found.counted);
    EXPECT_EQ(monitor.totalBytes(), 150);
    EXPECT_FALSE(monitor.running());
    EXPECT_EQ(plugin().calls,
              (std::vector<std::string>{"open /tmp/out.csv", "start", "stop", "close"}));

    plugin().waiting = 70;
    // At 10 s, 70 bytes are waiting, yet the time stays at 3 s and nothing is counted. The run's
    // figures are frozen.
    const Monitor::Tick later = tick(t0 + seconds(10));
    EXPECT_EQ(later.elapsed, "00:00:03");
    EXPECT_FALSE(later.counted);
    EXPECT_EQ(monitor.totalBytes(), 150);
    // Only one report, with the 100 bytes held that were set at the failure.
    EXPECT_EQ(
        reports,
        (std::vector<std::string>{"The disk is full: /tmp/out.csv holds the first 100 bytes."}));

    // Clearing the error before the restart lets the new run start clean.
    plugin().fileErrno = 0;
    monitor.restart(t0 + seconds(20));
    // The clock runs again from the restart: 22 s − 20 s = 2 s.
    EXPECT_EQ(tick(t0 + seconds(22)).elapsed, "00:00:02");
    EXPECT_TRUE(monitor.running());
}

// A failure found only by the close (the last flush) is kept for the stop's
// report; a run whose file took everything has none.
TEST_F(MonitorPoll, AFailureAtTheCloseIsKeptForTheStop) {
    // A run with no failure leaves fileFailure empty after the stop.
    monitor.load(t0);
    tick(t0);
    monitor.stopMonitoring();
    EXPECT_EQ(monitor.fileFailure(), "");
    monitor.restart(t0);
    // Set after the restart so that only the close's call sees it. With fileErrno set, the fake's
    // close returns 0.
    plugin().fileErrno = ENOSPC;  // the close's flush fails
    plugin().fileHeld = 10;
    monitor.stopMonitoring();
    EXPECT_EQ(monitor.fileFailure(), "The disk is full: /tmp/out.csv holds the first 10 bytes.");
    // No tick ran after the failure, so it is kept for the stop but not marked reported, and no
    // report was offered.
    EXPECT_FALSE(monitor.fileFailureReported());
    EXPECT_TRUE(reports.empty());
}

// Whole seconds are kept and the rest dropped: 999 ms reads 00:00:00. Hours wrap every 86,400 s,
// so 40 days and 13 h read 13:00:00.
TEST(ElapsedText, HoursMinutesSecondsWrappingAtOneDay) {
    using namespace std::chrono;
    const struct {
        steady_clock::duration elapsed;
        const char* text;
    } cases[] = {
        {seconds(0), "00:00:00"},
        {milliseconds(999), "00:00:00"},
        {seconds(59), "00:00:59"},
        {seconds(3661), "01:01:01"},
        {seconds(86399), "23:59:59"},
        {seconds(86400), "00:00:00"},
        {seconds(86400 + 3723), "01:02:03"},
        {hours(24 * 40 + 13), "13:00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(elapsedText(c.elapsed), c.text) << c.text;
}

// ---------------------------------------------------------------- set-up

class TempHome : public ::testing::Test {
  protected:
    // The name holds the process ID and the test's name, so tests and concurrent runs never share
    // a folder. It is removed before and after each test.
    void SetUp() override {
        root = std::filesystem::temp_directory_path() /
               ("veltra-frontend-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root);
    }
    void TearDown() override { std::filesystem::remove_all(root); }
    std::filesystem::path root;
};

// Every missing folder down to Veltra is made, and the result ends in a slash.
TEST_F(TempHome, DefaultFolderMakesMissingFolders) {
    const std::string home = (root / "data" / "home").string();
    EXPECT_EQ(DefaultFolder(home), home + "/Veltra/");
    EXPECT_TRUE(std::filesystem::is_directory(home + "/Veltra"));
    // A home that already ends in a slash gives the same string, without a doubled slash.
    EXPECT_EQ(DefaultFolder(home + "/"), home + "/Veltra/");  // already there
}

// Only the low 16 bits count as pods, as the last case shows.
struct GoCase {
    const char* name;
    std::int32_t pods;  // what EnumerateKQPods returns
    int tab;
    // A null file means the name that load proposed.
    const char* file;  // nullptr: the proposed one
    SetupLogic::GoAction action;
    const char* message;  // at the load / with Reloaded
};

class GoRules : public TempHome, public ::testing::WithParamInterface<GoCase> {};

// Counts every call to the pod enumerator, so the test can tell whether go counted the pods again.
TEST_P(GoRules, DecideWhatGoDoes) {
    const GoCase& c = GetParam();
    int counted = 0;
    SetupLogic logic(
        [&](std::uint32_t* ids) {
            ++counted;
            // The low byte bounds how many IDs are written. 0x10001 writes one.
            for (int i = 0; i < (c.pods & 0xFF); ++i) ids[i] = 0x100;
            return c.pods;
        },
        (root / "share").string());
    const SetupLogic::LoadResult loaded = logic.load();
    EXPECT_EQ(loaded.fileName, (root / "share" / "Veltra" / "capture.csv").string());
    // The no-pod message depends on the low 16 bits alone.
    EXPECT_EQ(loaded.message, (c.pods & 0xFFFF) == 0 ? "No Veltra Detected!" : "");
    const SetupLogic::GoResult r =
        logic.go(c.tab, defaultFrames(c.tab), c.file ? c.file : loaded.fileName);
    EXPECT_EQ(r.action, c.action);
    // A reload counts the pods again and proposes the same file name.
    if (r.action == SetupLogic::GoAction::Reloaded) {
        EXPECT_EQ(counted, 2);  // the pods are counted again
        EXPECT_EQ(r.reload.message, c.message);
        EXPECT_EQ(r.reload.fileName, loaded.fileName);
    } else {
        EXPECT_EQ(counted, 1);
    }
}

// Tab 9 is past the nine bus tabs, and there go does nothing whether or not a pod is present. Zero
// pods reload with the message; two pods reload silently. An empty name gives NoFilename. 0x10001
// reads as one pod.
INSTANTIATE_TEST_SUITE_P(
    Cases, GoRules,
    ::testing::Values(
        GoCase{"OnePod", 1, 3, nullptr, SetupLogic::GoAction::OpenMonitor, ""},
        GoCase{"OnePodUsbTab", 1, 8, nullptr, SetupLogic::GoAction::OpenMonitor, ""},
        GoCase{"SetupTabDoesNothing", 1, 9, nullptr, SetupLogic::GoAction::Nothing, ""},
        GoCase{"SetupTabNoPod", 0, 9, nullptr, SetupLogic::GoAction::Nothing, ""},
        GoCase{"NoPod", 0, 0, nullptr, SetupLogic::GoAction::Reloaded, "No Veltra Detected!"},
        GoCase{"TwoPodsSilently", 2, 4, nullptr, SetupLogic::GoAction::Reloaded, ""},
        GoCase{"EmptyFileName", 1, 1, "", SetupLogic::GoAction::NoFilename, ""},
        // Only the low 16 bits of the count are the pod count.
        GoCase{"CountLow16Bits", 0x10001, 3, nullptr, SetupLogic::GoAction::OpenMonitor, ""}),
    [](const ::testing::TestParamInfo<GoCase>& p) { return std::string(p.param.name); });

struct FieldCase {
    int tab;
    int frame;
    const char* text;
    const char* message;  // nullptr: accepted
};

// The bounds are inclusive: Baud 176 to 24,000,000, and Bit Rate 1 to 6,000,000. 4294967295 fits
// in 32 bits and is still refused, on range. The align box takes lowercase hex up to ffffffff.
TEST_F(TempHome, GoChecksEveryTextBoxAgainstItsPlugInsRange) {
    const FieldCase cases[] = {
        {1, 0, "9600", nullptr},
        {1, 0, "176", nullptr},
        {1, 0, "24000000", nullptr},
        {1, 0, "0", "\"Baud Rate\" must be a decimal number from 176 to 24000000, not \"0\"."},
        {1, 0, "175", "\"Baud Rate\" must be a decimal number from 176 to 24000000, not \"175\"."},
        {1, 0, "4294967295",
         "\"Baud Rate\" must be a decimal number from 176 to 24000000, not \"4294967295\"."},
        {1, 0, "abc", "\"Baud Rate\" must be a decimal number from 176 to 24000000, not \"abc\"."},
        {2, 0, "0", "\"Bit Rate\" must be a decimal number from 1 to 6000000, not \"0\"."},
        {2, 0, "6000001",
         "\"Bit Rate\" must be a decimal number from 1 to 6000000, not \"6000001\"."},
        {2, 0, "1000000", nullptr},
        {5, 5, "ffffffff", nullptr},
        {5, 5, "1g",
         "\"Align Value (Hex)\" must be a hexadecimal number from 0 to FFFFFFFF, not \"1g\"."},
    };
    // Always one pod, so a refusal here can only come from the text.
    SetupLogic logic(
        [](std::uint32_t* ids) {
            ids[0] = 0x100;
            return 1;
        },
        (root / "share").string());
    const std::string file = logic.load().fileName;
    // Each case changes one box's text and leaves every other frame at its default.
    for (const FieldCase& c : cases) {
        std::vector<FrameState> frames = defaultFrames(c.tab);
        frames[static_cast<std::size_t>(c.frame)].text = c.text;
        const SetupLogic::GoResult r = logic.go(c.tab, frames, file);
        if (c.message) {
            EXPECT_EQ(r.action, SetupLogic::GoAction::BadOption) << c.text;
            EXPECT_EQ(r.message, c.message);
        } else {
            EXPECT_EQ(r.action, SetupLogic::GoAction::OpenMonitor) << c.text << ": " << r.message;
        }
    }
}

// Cancel changes nothing (the first design put the dialog's last name back).
TEST(SaveAs, CancelChangesNothing) {
    // An empty name means the dialog was cancelled, and it gives nullopt however many names came
    // before. A chosen name comes back unchanged, whatever its extension.
    SetupLogic logic(nullptr, "/tmp");
    EXPECT_EQ(logic.afterSaveAs(""), std::nullopt);
    EXPECT_EQ(logic.afterSaveAs("/data/a.csv"), "/data/a.csv");
    EXPECT_EQ(logic.afterSaveAs(""), std::nullopt);
    EXPECT_EQ(logic.afterSaveAs("/data/b.txt"), "/data/b.txt");
}

// "Go" asks before replacing a file that is not empty, except the one that
// the Save As dialog has just chosen (it asked itself), and that only once.
TEST_F(TempHome, GoAsksBeforeReplacingAnEarlierCapture) {
    std::filesystem::create_directories(root);
    const std::string empty = (root / "empty.csv").string();
    const std::string full = (root / "full.csv").string();
    // An existing file of zero bytes.
    std::ofstream(empty).flush();
    std::ofstream(full) << "0.000001,[S],A0,Write,[P],\r\n";
    SetupLogic logic(nullptr, root.string());
    // A file that does not exist needs no question, and neither does an empty file or a folder.
    EXPECT_FALSE(logic.mustAskBeforeReplacing((root / "new.csv").string()));
    EXPECT_FALSE(logic.mustAskBeforeReplacing(empty));
    EXPECT_FALSE(logic.mustAskBeforeReplacing(root.string()));  // a folder holds no capture
    EXPECT_TRUE(logic.mustAskBeforeReplacing(full));
    // The waiver covers this path for the next check only. The check after it asks again.
    ASSERT_EQ(logic.afterSaveAs(full), full);
    EXPECT_FALSE(logic.mustAskBeforeReplacing(full));
    EXPECT_TRUE(logic.mustAskBeforeReplacing(full));
    EXPECT_EQ(replaceQuestion(full), full + " holds an earlier capture. Replace it?");
}

// The check at "Go" finds what would stop the start, and changes nothing in
// an existing file.
TEST_F(TempHome, OutputFileIsCheckedWithoutTruncating) {
    std::filesystem::create_directories(root);
    const std::string full = (root / "full.csv").string();
    // Seven bytes, kept through the check below.
    std::ofstream(full) << "earlier";
    EXPECT_EQ(outputFileStartProblem(full), "");
    // Still 7 bytes, so the check did not truncate the file.
    EXPECT_EQ(std::filesystem::file_size(full), 7u);
    // A file that is not there yet, in a folder that exists, passes.
    EXPECT_EQ(outputFileStartProblem((root / "made.csv").string()), "");
    const std::string missing = (root / "missing" / "x.csv").string();
    // A missing folder and a path that is a folder both give the same full message that
    // outputFileMessage builds.
    EXPECT_EQ(outputFileStartProblem(missing), outputFileMessage(missing));
    EXPECT_EQ(outputFileStartProblem(root.string()), outputFileMessage(root.string()));
    const std::string busy = (root / "busy.csv").string();
    const int fd = ::open(busy.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // Holding an exclusive flock makes the path look like one that another extraction is writing.
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(outputFileStartProblem(busy), outputFileMessage(busy));
    ::close(fd);
    // A FIFO with no reader is refused at once, not waited on; one with a
    // reader is refused without being opened for writing, so that the
    // reader's stream goes on.
    const std::string fifo = (root / "fifo.csv").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // With no reader the check returns at once instead of blocking on the open.
    EXPECT_EQ(outputFileStartProblem(fifo), outputFileMessage(fifo));
    const test::FifoReader reader(fifo);
    ASSERT_TRUE(reader.isOpen());
    // With a reader it is still refused. Its stream has not ended, so no writer opened and closed
    // the FIFO.
    EXPECT_EQ(outputFileStartProblem(fifo), outputFileMessage(fifo));
    EXPECT_FALSE(reader.streamEnded());
    // Building the message does not open the FIFO either.
    EXPECT_EQ(outputFileMessage(fifo),
              "The output file " + fifo + " cannot be written: it is not a regular file.");
    EXPECT_FALSE(reader.streamEnded());
}

TEST_F(TempHome, OutputFileProblemsAreNamed) {
    std::filesystem::create_directories(root / "folder");
    // outputFileProblem gives the bare reason. outputFileMessage wraps it as "The output file …
    // cannot be written: …."
    EXPECT_EQ(outputFileProblem((root / "missing" / "x.csv").string()),
              "the folder " + (root / "missing").string() + " does not exist");
    // The path is the folder that the line above made.
    EXPECT_EQ(outputFileProblem((root / "folder").string()), "it is a folder");
    // A file that an extraction holds (the plug-ins' writers' lock).
    const std::string busy = (root / "busy.csv").string();
    const int fd = ::open(busy.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    // The lock is held through this descriptor until it is closed.
    EXPECT_EQ(outputFileMessage(busy),
              "The output file " + busy + " cannot be written: another extraction is writing it.");
    ::close(fd);
}

TEST(DemoPod, EveryBusStimulusOpensItsTab) {
    const struct {
        const char* stimulus;
        const char* caption;
    } cases[] = {{"1wire", "1-Wire"}, {"async", "Async"},   {"can", "CAN"},      {"i2c", "I2C"},
                 {"i2s", "I2S"},      {"serial", "Serial"}, {"smbus", "SM Bus"}, {"spi", "SPI"},
                 {"usb-fs", "USB"},   {"usb-ls", "USB"}};
    for (const auto& c : cases) {
        // demoTab gives an index into tabCaptions. Both USB stimuli map to the same tab.
        const int tab = demoTab(c.stimulus);
        ASSERT_GE(tab, 0) << c.stimulus;
        EXPECT_STREQ(tabCaptions()[static_cast<std::size_t>(tab)], c.caption) << c.stimulus;
    }
    // Names that are not buses, and the empty name, give -1.
    EXPECT_EQ(demoTab("sequence"), -1);
    EXPECT_EQ(demoTab(""), -1);
}

TEST(DemoPod, TheSimulatedPodsLibraryTellsTheTabAndTheProblem) {
    const std::string folder = executableFolder();
    ::setenv("VELTRA_SIM_POD", "SM Bus", 1);
    auto demo = demoPod(folder);
    ASSERT_TRUE(demo);
    EXPECT_EQ(demo->tab, 6);
    EXPECT_EQ(demo->problem, "");
    ::setenv("VELTRA_SIM_POD", "warp-drive", 1);
    demo = demoPod(folder);
    ASSERT_TRUE(demo);
    // An unknown name still gives a demo pod, with tab -1 and a problem that names the bad value
    // and lists the known names.
    EXPECT_EQ(demo->tab, -1);
    EXPECT_NE(demo->problem.find("warp-drive"), std::string::npos) << demo->problem;
    EXPECT_NE(demo->problem.find("i2c"), std::string::npos) << demo->problem;  // the known names
    ::setenv("VELTRA_SIM_POD", "silent", 1);
    // "silent" has no tab but is no problem either.
    EXPECT_EQ(demoPod(folder)->problem, "");
    ::unsetenv("VELTRA_SIM_POD");
    // With the variable unset there is no simulated pod at all.
    EXPECT_FALSE(demoPod(folder));
}

// ---------------------------------------------------------------- command line

struct LineCase {
    // The program's name is put in front when argv is built.
    std::vector<const char*> args;  // after the program's name
    CommandLine::Action action;
    const char* textStart;
};

TEST(CommandLine, AnswersItsOwnOptionsPassesQtsAndRefusesTheRest) {
    // Qt's options, including -platform with its value, go through as Run. -h after a Qt option
    // still gives help. A bare argument, or -platform with no value, is refused.
    const LineCase cases[] = {
        {{}, CommandLine::Action::Run, ""},
        {{"-platform", "offscreen", "--style", "Fusion", "-reverse"}, CommandLine::Action::Run, ""},
        {{"--help"}, CommandLine::Action::Help, "Usage: Veltra [OPTION]..."},
        {{"-platform", "xcb", "-h"}, CommandLine::Action::Help, "Usage: Veltra"},
        {{"--version"}, CommandLine::Action::Version, "Veltra "},
        {{"--frobnicate"},
         CommandLine::Action::Refuse,
         "Veltra: unrecognized option '--frobnicate'"},
        {{"capture.csv"}, CommandLine::Action::Refuse, "Veltra: unexpected argument 'capture.csv'"},
        {{"-platform"}, CommandLine::Action::Refuse, "Veltra: option '-platform' needs a value"},
    };
    for (const LineCase& c : cases) {
        std::vector<const char*> argv{"Veltra"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // argv.data() points into the vector, so the vector outlives the call.
        const CommandLine line = parseCommandLine(static_cast<int>(argv.size()), argv.data());
        SCOPED_TRACE(c.textStart);
        EXPECT_EQ(line.action, c.action);
        // rfind with position 0 checks only whether the text starts with the prefix.
        EXPECT_EQ(line.text.rfind(c.textStart, 0), 0u) << line.text;
        // Status 2 for a refusal, and 0 for running, help and version.
        EXPECT_EQ(line.exitStatus, c.action == CommandLine::Action::Refuse ? 2 : 0);
    }
}

// ---------------------------------------------------------------- binding

TEST(Binding, MissingLibraryIsNamedOnce) {
    std::vector<std::string> told;
    // The folder does not exist, so no plug-in can load.
    PluginSet plugins("/nonexistent-veltra-folder/",
                      [&](const std::string& m) { told.push_back(m); });
    // Tab 7 is SPI. The failed open returns 0 and names the missing library.
    EXPECT_EQ(plugins.extractor(7).openFile("x"), 0);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("libVeltraSPI.so"), std::string::npos) << told[0];
    // The timer goes on calling in while the report is shown.
    EXPECT_EQ(plugins.extractor(7).overflow(), 0);
    EXPECT_EQ(plugins.extractor(7).count(), 0u);
    EXPECT_EQ(told.size(), 1u);
}

TEST(Binding, MissingFunctionIsNamed) {
    // The driver library has EnumerateKQPods but no plug-in functions.
    std::vector<std::string> told;
    // Loads the driver library from the program's folder. Missing functions are reported through
    // the callback.
    Library library(executableFolder(), kDriverLibrary,
                    [&](const std::string& m) { told.push_back(m); });
    // A function that is present is returned, and nothing is reported.
    EXPECT_NE(library.function("EnumerateKQPods"), nullptr);
    EXPECT_TRUE(told.empty());
    // A missing one gives null and one report, naming both the function and the library file.
    EXPECT_EQ(library.function("StartExtraction"), nullptr);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("StartExtraction"), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("libveltra.so"), std::string::npos) << told[0];
}

// The program finds its libraries beside itself in the build tree, and in
// the library folder and the plug-in folder below it when installed.
TEST(Binding, LibrariesBesideTheProgramElseInTheInstalledTree) {
    // A fresh prefix for each process, with a bin folder that holds no driver library yet.
    const std::filesystem::path prefix =
        std::filesystem::temp_directory_path() / ("veltra-folders-" + std::to_string(::getpid()));
    std::filesystem::create_directories(prefix / "bin");
    const std::string bin = (prefix / "bin").string() + "/";

    // Without the driver beside it, the driver folder falls under the prefix's lib, and the
    // plug-ins sit in veltra/plugins/ below it.
    const LibraryFolders installed = libraryFolders(bin);
    EXPECT_EQ(installed.driver.rfind(prefix.string() + "/lib", 0), 0u) << installed.driver;
    EXPECT_EQ(installed.plugins, installed.driver + "veltra/plugins/");

    // An empty file is enough: its presence alone switches both folders to bin.
    std::ofstream(bin + kDriverLibrary) << "";
    const LibraryFolders buildTree = libraryFolders(bin);
    EXPECT_EQ(buildTree.driver, bin);
    EXPECT_EQ(buildTree.plugins, bin);
    std::filesystem::remove_all(prefix);
}

}  // namespace
}  // namespace veltra::frontend
