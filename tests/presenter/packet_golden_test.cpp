// Whole decodes through the decode feed: a protocol file, a text file of
// entries fed to stream 0, and the packet file that must result, byte for
// byte.
//
// Entry files (data/cases/<name>.in), one item a line, '#' starts a comment:
//   protocol FILE      protocol file in data/ (default: cases/<name>.pro)
//   rate N             the run's sample rate (where it stands does not matter)
//   text N             the text offset reached, passed with every later entry
//   ringat N           stream 0's ring indices all at N (after the start)
//   D hh bits ch sample text    a data entry (data in hexadecimal)
//   E hh ch sample text         an event entry
// Set VELTRA_UPDATE_GOLDEN=1 to rewrite the golden files after a reviewed
// change of the output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "presenter/decode_feed.h"
#include "presenter/presenter_state.h"
#include "presenter_test_util.h"
#include "veltra.h"

namespace veltra::presenter {
namespace {

std::string casePath(const std::string& name) {
    return test::dataPath("cases/" + name);
}

// Feeds the entries of a case; returns the packet file's bytes.
std::string runCase(const std::string& name, std::string& failure) {
    std::istringstream in(test::readFile(casePath(name + ".in")));
    std::string protocol = casePath(name + ".pro");
    const std::string packetPath = testing::TempDir() + "golden_" + name + ".txt";
    std::string line;
    std::vector<std::string> items;
    while (std::getline(in, line)) {
        if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        items.push_back(line);
    }
    std::uint32_t textReached = 0;
    std::int32_t rate = 0;
    for (const std::string& item : items) {
        if (item.rfind("protocol ", 0) == 0) protocol = test::dataPath(item.substr(9));
        if (item.rfind("rate ", 0) == 0) rate = std::stoi(item.substr(5));
    }
    char error[2000] = {};
    testing::internal::CaptureStdout();
    if (BeginDecodeRun(protocol.c_str(), packetPath.c_str(), rate, error) != 1) {
        testing::internal::GetCapturedStdout();
        failure = std::string("start failed: ") + error;
        return {};
    }
    for (const std::string& item : items) {
        std::istringstream f(item);
        std::string kind;
        f >> kind;
        unsigned data = 0, bits = 0, channel = 0, sample = 0, text = 0, n = 0;
        if (kind == "text") {
            f >> textReached;
        } else if (kind == "ringat") {
            f >> n;
            DataStreamRing& r = gPresenter.rings[0];
            r.packetStart = r.scan = r.write = n & kRingMask;
            ++r.epoch;
        } else if (kind == "D") {
            f >> std::hex >> data >> std::dec >> bits >> channel >> sample >> text;
            FeedDecodeEntry(0, sample, static_cast<std::uint8_t>(data),
                            static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(channel), 0,
                            text, textReached);
        } else if (kind == "E") {
            f >> std::hex >> data >> std::dec >> channel >> sample >> text;
            FeedDecodeEntry(0, sample, static_cast<std::uint8_t>(data), 0,
                            static_cast<std::uint8_t>(channel), 1, text, textReached);
        } else if (kind != "protocol" && kind != "rate") {
            failure = "bad line: " + item;
        }
    }
    EndDecodeRun();
    testing::internal::GetCapturedStdout();
    return test::readFile(packetPath);
}

class PacketGolden : public testing::TestWithParam<const char*> {};

TEST_P(PacketGolden, MatchesItsGoldenFile) {
    const std::string name = GetParam();
    std::string failure;
    const std::string got = runCase(name, failure);
    ASSERT_TRUE(failure.empty()) << failure;
    const std::string goldenPath = casePath(name + ".golden");
    if (std::getenv("VELTRA_UPDATE_GOLDEN")) {
        std::ofstream(goldenPath, std::ios::binary) << got;
        GTEST_SKIP() << "golden file rewritten";
    }
    EXPECT_EQ(got, test::readFile(goldenPath));
}

INSTANTIATE_TEST_SUITE_P(Cases, PacketGolden,
                         testing::Values("frame", "next", "flags", "layered", "events", "evend",
                                         "signal", "signalwrap", "bytelen", "lenfield", "timeout",
                                         "timeout0", "beyond", "bitwise", "valueexclude"),
                         [](const testing::TestParamInfo<const char*>& param) {
                             return std::string(param.param);
                         });

}  // namespace
}  // namespace veltra::presenter
