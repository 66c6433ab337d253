// The pod self-test on simulated device lists: the log it writes, line by
// line, in a folder of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "../common/text_file.h"
#include "driver_pod_bus.h"
#include "link/pod_link.h"
#include "sim/pod/selftest_devices.h"
#include "veltra.h"

namespace {

using namespace veltra;
using Lines = std::vector<std::string>;
using sim::SelfTestDevice;

const std::string kFailed = "***TEST FAILED***";

SelfTestDevice fullSpeed() {
    SelfTestDevice d;
    d.highSpeed = false;
    return d;
}
SelfTestDevice inSetting0() {
    SelfTestDevice d;
    d.altSetting = 0;
    return d;
}
SelfTestDevice pod() {
    SelfTestDevice d;
    d.productId = 0x7E10;
    d.releaseNumber = 0x0100;
    return d;
}
SelfTestDevice withoutEp6() {
    SelfTestDevice d;
    d.sampleEndpoint = false;
    return d;
}

// The survey of one good device, found in setting 1 on a high-speed port.
Lines goodSurvey(const char* ids = "VID = 1209  PID = 7E11  DID = 0001") {
    return {"Checking Device IDs",
            ids,
            "Found New FX2 with proper Vid and Pid",
            "Endpoint count = 5",
            "MaxPktSize = 512",
            "Found FX2 attached to High Speed Port"};
}

Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The text of a log line "<tick>: <text>\r" (tick a signed decimal).
std::optional<std::string> afterTick(const std::string& line) {
    std::size_t i = line.size() > 0 && line[0] == '-' ? 1 : 0;
    const std::size_t digits = i;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
    if (i == digits || line.compare(i, 2, ": ") != 0 || line.empty() || line.back() != '\r')
        return std::nullopt;
    return line.substr(i + 2, line.size() - i - 3);
}

class SelfTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto why = test::testPodBackendMissing(); !why.empty()) GTEST_SKIP() << why;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = std::filesystem::temp_directory_path() /
                 ("veltra_selftest_" + std::to_string(::getpid()) + "_" + info->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        home = std::filesystem::current_path();
        std::filesystem::current_path(folder);
    }
    void TearDown() override {
        if (!home.empty()) {
            std::filesystem::current_path(home);
            std::filesystem::remove_all(folder);
        }
        testBus.release();
    }

    // The devices plugged in, in order, each in its alternate setting.
    void runOn(const std::vector<SelfTestDevice>& devices) {
        pods.clear();
        testBus.renew();
        for (const SelfTestDevice& d : devices) {
            pods.push_back(testBus.plug(sim::selfTestPodConfig(d)));
            // The setting is the device's own: select it through a device
            // object of our own, which the device keeps after the object is
            // gone.
            auto dev = testBus.bus()->makeDevice(false);
            dev->open(static_cast<std::uint8_t>(pods.size() - 1));
            dev->selectAltSetting(d.altSetting);
        }
        EXPECT_EQ(TestKQPod(nullptr), 1);
    }

    // The messages of the log after its first line, which must be the init
    // line. Every line ends in CR LF and begins with the tick count.
    Lines messages() const {
        const std::string bytes = test::readFile("kqlog.txt");
        EXPECT_EQ(test::lfText(bytes).find("<bare LF>"), std::string::npos) << bytes;
        Lines out;
        std::size_t start = 0;
        bool first = true;
        while (start < bytes.size()) {
            const std::size_t end = bytes.find('\n', start);
            EXPECT_NE(end, std::string::npos) << "a last line without its line end";
            const std::string text = bytes.substr(start, end - start);
            const std::optional<std::string> message = afterTick(text);
            if (!message) {
                ADD_FAILURE() << "not a log line: " << text;
            } else if (first) {
                EXPECT_EQ(*message, " KQ Log Init") << text;
                first = false;
            } else {
                out.push_back(*message);
            }
            if (end == std::string::npos) break;
            start = end + 1;
        }
        EXPECT_FALSE(first) << "no init line";
        return out;
    }

    std::filesystem::path folder;
    std::filesystem::path home;
    test::DriverPodBus testBus;
    std::vector<std::shared_ptr<sim::SimPod>> pods;
};

struct SurveyCase {
    const char* name;
    std::vector<SelfTestDevice> devices;
    Lines expected;  // after "TestKQPod()"
};

class SelfTestSurvey : public SelfTest, public ::testing::WithParamInterface<SurveyCase> {};

TEST_P(SelfTestSurvey, LogsWhatItFindsInOrder) {
    const SurveyCase& c = GetParam();
    runOn(c.devices);
    EXPECT_EQ(messages(), Lines{"TestKQPod()"} + c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SelfTestSurvey,
    ::testing::Values(
        SurveyCase{"no_device",
                   {},
                   {"Found NO USB devices attached to the Cypress Driver.",
                    "***TEST FAILED*** due to no device detected"}},
        SurveyCase{"two_high_speed",
                   {SelfTestDevice{}, SelfTestDevice{}},
                   Lines{"Found 2 USB devices attached to the Cypress Driver."} + goodSurvey() +
                       goodSurvey()},
        SurveyCase{"one_device",
                   {SelfTestDevice{}},
                   Lines{"Found 1 USB devices attached to the Cypress Driver.",
                         "***TEST FAILED*** due to incorrect number of devices using our driver"} +
                       goodSurvey()},
        SurveyCase{"full_speed",
                   {SelfTestDevice{}, fullSpeed()},
                   Lines{"Found 2 USB devices attached to the Cypress Driver."} + goodSurvey() +
                       Lines{"Checking Device IDs", "VID = 1209  PID = 7E11  DID = 0001",
                             "Found New FX2 with proper Vid and Pid", "Endpoint count = 5",
                             "MaxPktSize = 64", "Found FX2 attached to Full Speed Port",
                             "***TEST FAILED*** due to full speed port usage"}},
        SurveyCase{
            "setting_0",
            {inSetting0(), SelfTestDevice{}},
            Lines{"Found 2 USB devices attached to the Cypress Driver.", "Checking Device IDs",
                  "VID = 1209  PID = 7E11  DID = 0001", "Found New FX2 with proper Vid and Pid",
                  "Endpoint count = 1", "Setting Alternate Interface", "Endpoint count is now = 5",
                  "MaxPktSize = 512", "Found FX2 attached to High Speed Port"} +
                goodSurvey()},
        SurveyCase{
            "wrong_ids",
            {pod(), SelfTestDevice{}},
            Lines{"Found 2 USB devices attached to the Cypress Driver.", "Checking Device IDs",
                  "VID = 1209  PID = 7E10  DID = 0100", "Found New FX2 with WRONG Vid and Did",
                  "***TEST FAILED*** due to wrong VID or PID"} +
                goodSurvey()},
        SurveyCase{
            "no_ep6",
            {withoutEp6(), SelfTestDevice{}},
            Lines{"Found 2 USB devices attached to the Cypress Driver.", "Checking Device IDs",
                  "VID = 1209  PID = 7E11  DID = 0001", "Found New FX2 with proper Vid and Pid",
                  "Endpoint count = 4", "No EP6 found in device",
                  "***TEST FAILED*** due to no EP6 found in device"} +
                goodSurvey()}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(SelfTest, TwoGoodDevicesGiveNoFailureAndAreLeftInSetting0) {
    runOn({SelfTestDevice{}, SelfTestDevice{}});
    for (const std::string& m : messages()) EXPECT_EQ(m.find(kFailed), std::string::npos) << m;
    EXPECT_EQ(pods[0]->altSetting(), 0);
    EXPECT_EQ(pods[1]->altSetting(), 0);
}

TEST_F(SelfTest, ALaterTestTruncatesTheLog) {
    runOn({SelfTestDevice{}, SelfTestDevice{}});
    runOn({});
    EXPECT_EQ(messages().size(), 3u);
}

// A log that cannot be written (here its name is taken by a folder) costs
// the log, not the test: the survey still visits every device (each is left
// in setting 0, from the setting 1 it was found in), the result is 1, and no
// line goes anywhere else (nothing new in the current folder, nothing in the
// folder that took the log's name).
TEST_F(SelfTest, AnUnwritableLogCostsOnlyTheLog) {
    std::filesystem::create_directory("kqlog.txt");
    runOn({SelfTestDevice{}, SelfTestDevice{}});
    EXPECT_EQ(pods[0]->altSetting(), 0);
    EXPECT_EQ(pods[1]->altSetting(), 0);
    std::vector<std::string> entries;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        entries.push_back(e.path().filename().string());
    EXPECT_EQ(entries, std::vector<std::string>{"kqlog.txt"});
    EXPECT_TRUE(std::filesystem::is_directory("kqlog.txt"));
    EXPECT_TRUE(std::filesystem::is_empty("kqlog.txt"));
}

// A log whose name is a FIFO is not written, with a reader on it or without,
// and the test does not wait for one (before the mend the open waited for a
// reader for ever). Run in a process of its own that an alarm ends should it
// hang.
TEST_F(SelfTest, AFifoAsTheLogIsLeftAloneWithoutWaiting) {
    ASSERT_EQ(::mkfifo("kqlog.txt", 0600), 0);
    int reader = ::open("kqlog.txt", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (bool withReader : {true, false}) {
        SCOPED_TRACE(withReader ? "with a reader" : "without a reader");
        EXPECT_EXIT(
            {
                ::alarm(20);
                runOn({SelfTestDevice{}});
                std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
            },
            ::testing::ExitedWithCode(0), "");
        if (withReader) {
            char byte = 0;
            EXPECT_LE(::read(reader, &byte, 1), 0) << "something was written into the FIFO";
            ::close(reader);
        }
    }
    EXPECT_TRUE(std::filesystem::is_fifo("kqlog.txt"));
}

}  // namespace
