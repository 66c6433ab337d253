// Two buses of one recording, decoded by the project's decoders each into its
// own decoder output file and packet file, then merged: every line once, in
// time (or sample) order, each file's lines in their own order; the merged
// packet file loads into a table whose offsets point into the right file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "decoder_fixture.h"
#include "sim/can.h"
#include "sim/i2c.h"
#include "veltra.h"

namespace {

namespace fs = std::filesystem;
using namespace veltra;
using namespace veltra::test;

// 16 MHz (RateCode 167). I2C: SCL on channel 5, SDA on 2, 100 kHz. CAN: the
// receive line on channel 8 at 500 kbit/s.
constexpr std::int32_t kRateCode = 167;
constexpr double kRate = 16e6;
constexpr unsigned kScl = 5, kSda = 2, kCan = 8;

std::vector<std::string> lines(const std::string& lfText) {
    std::vector<std::string> out;
    std::istringstream in(lfText);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

// The time of a line head in nanoseconds, read on its own terms.
double headTime(const std::string& line) {
    char* end = nullptr;
    const double value = std::strtod(line.c_str(), &end);
    EXPECT_NE(end, line.c_str()) << line;
    switch (*end) {
        case 'n':
            return value;
        case 'u':
            return value * 1e3;
        case 'm':
            return value * 1e6;
        case 's':
            return value * 1e9;
        default:
            ADD_FAILURE() << "no unit: " << line;
            return 0;
    }
}

std::uint32_t sampleOf(const std::string& packetLine) {
    const std::size_t comma = packetLine.find(',');
    return static_cast<std::uint32_t>(std::strtol(packetLine.c_str() + comma + 1, nullptr, 10));
}

bool isSubsequence(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
    std::size_t i = 0;
    for (const std::string& line : whole)
        if (i < part.size() && line == part[i]) ++i;
    return i == part.size();
}

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

class MergeRoundTrip : public DecoderTest {
  protected:
    void SetUp() override {
        DecoderTest::SetUp();
        dir = fs::path(::testing::TempDir()) / ("veltra_round_trip_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        prefix = (dir / "bus_").string();
    }
    void TearDown() override {
        fs::remove_all(dir);
        DecoderTest::TearDown();
    }
    std::string path(const std::string& name) const { return prefix + name; }

    // I2C and CAN traffic at the same time on one recording.
    std::vector<std::uint32_t> record(unsigned seed) {
        std::mt19937 rng(seed);
        sim::Waveform i2cWave(kRate, 0);
        sim::I2cBus i2c(i2cWave, 100e3, sim::I2cWires::channels(kScl, kSda));
        i2c.idle(10e-6);
        i2c.send(sim::randomI2cTraffic(rng, 40));
        i2c.idlePeriods(4);

        sim::Waveform canWave(kRate, 0);
        sim::CanBus can(canWave, 500e3, sim::CanBus::channel(kCan), seed);
        can.idle(17);
        for (const sim::CanFrame& f : sim::randomCanFrames(rng, 60)) {
            can.frame(f);
            can.idle(3 + rng() % 40);
        }
        can.idle(20);

        const double end = std::max(i2cWave.now(), canWave.now());
        i2cWave.advanceTo(end);
        canWave.advanceTo(end);
        std::vector<std::uint32_t> words = i2cWave.words();
        const std::vector<std::uint32_t>& canWords = canWave.words();
        for (std::size_t k = 0; k < words.size() && k < canWords.size(); ++k)
            words[k] |= canWords[k];
        return words;
    }

    fs::path dir;
    std::string prefix;
};

TEST_F(MergeRoundTrip, EveryLineOnceInTimeOrder) {
    auto words = record(7);
    // The trigger in the middle: the first half has negative times.
    useBuffer(words, static_cast<std::uint32_t>(words.size() / 2));
    const std::int32_t end = static_cast<std::int32_t>(words.size());

    const std::string i2cProtocol = path("i2c.pro");
    std::ofstream(i2cProtocol)
        << "[PROTOCOL]\nNAME = XFER\n[START]\nTYPE = EVENT\nEVENT = 1\n"
           "[END]\nTYPE = EVENT\nEVENT = 2\n[FIELDS]\nFIELDS\nADDR.8.H DATA.8.H\n";
    const std::string canProtocol = path("can.pro");
    std::ofstream(canProtocol)
        << "[PROTOCOL]\nNAME = CAN\nBITWISE\n[START]\nTYPE = EVENT\nEVENT = 1\n"
           "[END]\nTYPE = EVENT\nEVENT = 2\n[FIELDS]\nFIELDS\n"
           "SOF.1.D ID.11.H RTR.1.D IDE.1.D R0.1.D DLC.4.D\n";

    testing::internal::CaptureStdout();  // the presenter's trace
    DecodeSetName("I2C");
    ASSERT_EQ(DecodeI2C(words.data(), path("out0.txt").c_str(), 0, end, kRateCode, kSda, kScl, 1, 1,
                        1, 1, i2cProtocol.c_str(), path("testout0.txt").c_str(), error),
              1)
        << error;
    DecodeSetName("CAN");
    ASSERT_EQ(
        DecodeCAN(words.data(), path("out1.txt").c_str(), 0, end, kRateCode, kCan, 500'000,
                  0xFFFFFFFF, 0, 1, 0, 0, canProtocol.c_str(), path("testout1.txt").c_str(), error),
        1)
        << error;
    testing::internal::GetCapturedStdout();

    const auto* prefixText = reinterpret_cast<const std::uint8_t*>(prefix.c_str());
    EXPECT_EQ(CombineAndSort(prefixText), 0);
    EXPECT_EQ(CombineAndSortPP(prefixText), 0);

    // Decoder output files.
    const auto i2cLines = lines(lfText(readFile(path("out0.txt"))));
    const auto canLines = lines(lfText(readFile(path("out1.txt"))));
    ASSERT_EQ(i2cLines.size(), 40u);
    ASSERT_EQ(canLines.size(), 60u);
    const auto merged = lines(lfText(readFile(path("out.txt"))));
    std::vector<std::string> all = i2cLines;
    all.insert(all.end(), canLines.begin(), canLines.end());
    EXPECT_EQ(sorted(merged), sorted(all));
    EXPECT_TRUE(isSubsequence(i2cLines, merged));
    EXPECT_TRUE(isSubsequence(canLines, merged));
    for (std::size_t i = 1; i < merged.size(); ++i)
        EXPECT_LE(headTime(merged[i - 1]), headTime(merged[i]))
            << merged[i - 1] << " / " << merged[i];
    EXPECT_LT(headTime(merged.front()), 0.0);  // before the trigger
    // The buses overlap in time, so the merge interleaves them.
    EXPECT_NE(merged.front().find("I2C"), std::string::npos);
    EXPECT_NE(std::find(merged.begin(), merged.begin() + 10, canLines.front()),
              merged.begin() + 10);

    // Packet files.
    const auto xferPackets = lines(lfText(readFile(path("testout0.txt"))));
    const auto canPackets = lines(lfText(readFile(path("testout1.txt"))));
    ASSERT_EQ(xferPackets.size(), 40u);
    ASSERT_EQ(canPackets.size(), 60u);
    const auto mergedPackets = lines(lfText(readFile(path("testout.txt"))));
    std::vector<std::string> allPackets = xferPackets;
    allPackets.insert(allPackets.end(), canPackets.begin(), canPackets.end());
    EXPECT_EQ(sorted(mergedPackets), sorted(allPackets));
    EXPECT_TRUE(isSubsequence(xferPackets, mergedPackets));
    EXPECT_TRUE(isSubsequence(canPackets, mergedPackets));
    for (std::size_t i = 1; i < mergedPackets.size(); ++i)
        EXPECT_LE(sampleOf(mergedPackets[i - 1]), sampleOf(mergedPackets[i]));

    // The merged packet file as a table: each row's span lies in the output
    // file of its own bus, and starts a line's data there.
    ASSERT_EQ(LoadPackets(1, path("testout.txt").c_str()), 100);
    const std::string i2cFile = readFile(path("out0.txt"));
    const std::string canFile = readFile(path("out1.txt"));
    for (std::int32_t row = 0; row < 100; ++row) {
        char name[64] = "", from[64] = "", to[64] = "";
        ASSERT_EQ(LookupLabel(1, name, row, 0), 1);
        std::int32_t offsets = 1;
        for (char cell[64] = "";
             LookupLabel(1, cell, row, offsets - 1) == 1 && std::string(cell) != "EoP";)
            ++offsets;
        ASSERT_EQ(LookupLabel(1, from, row, offsets), 1) << row;
        ASSERT_EQ(LookupValue(1, to, row, offsets), 1) << row;
        const std::string& file = std::string(name) == "XFER" ? i2cFile : canFile;
        const unsigned long a = std::strtoul(from, nullptr, 10), b = std::strtoul(to, nullptr, 10);
        EXPECT_LE(a, b);
        EXPECT_LE(b, file.size());
    }
    UnLoadPackets(1);
}

}  // namespace
