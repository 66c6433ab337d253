// A raw sample file as what the simulated pod streams: the file once, then its
// last sample held; read in any piece sizes.
#include "sim/sample_file_stimulus.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "sim/pod/pod_setting.h"

namespace {

using namespace veltra::sim;
using Bytes = std::vector<std::uint8_t>;

// Reads the first 32 bytes in pieces of 1, 2, 3, 5, 8 and 13 while they fit, then all the rest in
// one read. For a total of 200 that is six small reads and one of 168, so piece boundaries fall
// inside samples and inside the held tail.
Bytes readInPieces(Stimulus& s, std::size_t total) {
    Bytes out(total);
    std::size_t at = 0;
    for (std::size_t n : {1, 2, 3, 5, 8, 13}) {
        if (at + n > total) break;
        s.read(out.data() + at, n);
        at += n;
    }
    s.read(out.data() + at, total - at);
    return out;
}

struct FileCase {
    const char* name;
    Bytes file;
    unsigned bytesPerSample;
    // Only this prefix is compared; the bytes after it must keep repeating the same held sample.
    Bytes expectFirst;  // the first bytes of the stream
};

class SampleFileStimulusTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(SampleFileStimulusTest, PlaysTheFileOnceThenHoldsTheLastSample) {
    const FileCase& c = GetParam();
    // Each stream is built from a shared, read-only copy of the file's bytes and the number of
    // bytes that make up one sample.
    SampleFileStimulus s(std::make_shared<const Bytes>(c.file), c.bytesPerSample);
    const Bytes got = readInPieces(s, 200);
    ASSERT_EQ(got.size(), 200u);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + c.expectFirst.size()), c.expectFirst);
}

// In each case the held value is the file's last whole sample: 5 for one byte a sample, the pair
// 3, 4 for two. With a lone byte and two bytes a sample, the stream repeats 7 followed by 0.
INSTANTIATE_TEST_SUITE_P(
    Files, SampleFileStimulusTest,
    ::testing::Values(FileCase{"EightChannels", {1, 2, 3, 4, 5}, 1, {1, 2, 3, 4, 5, 5, 5, 5, 5}},
                      FileCase{"SixteenChannels", {1, 2, 3, 4}, 2, {1, 2, 3, 4, 3, 4, 3, 4, 3, 4}},
                      // A trailing byte that makes no whole sample is not played: the pairs
                      // stay aligned with the samples.
                      FileCase{
                          "SixteenChannelsOddLength", {1, 2, 3, 4, 9}, 2, {1, 2, 3, 4, 3, 4, 3, 4}},
                      FileCase{"LessThanOneSample", {7}, 2, {7, 0, 7, 0, 7, 0}}),
    [](const auto& param) { return std::string(param.param.name); });

// The byte pattern i * 31 + 7 makes neighbouring bytes differ, so a shifted or repeated stretch
// shows. The second read of 65536 takes the file's remaining 34464 bytes, then 31072 copies of its
// last byte.
TEST(SampleFileStimulus, LongReadsContinueWhereTheFileEnded) {
    Bytes file(100000);
    for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i * 31 + 7);
    SampleFileStimulus s(std::make_shared<const Bytes>(file), 1);
    Bytes a(65536), b(65536);
    s.read(a.data(), a.size());
    s.read(b.data(), b.size());
    EXPECT_TRUE(std::equal(a.begin(), a.end(), file.begin()));
    EXPECT_TRUE(std::equal(b.begin(), b.begin() + (100000 - 65536), file.begin() + 65536));
    for (std::size_t i = 100000 - 65536; i < b.size(); ++i) ASSERT_EQ(b[i], file.back()) << i;
}

class SampleFileSetting : public ::testing::Test {
  protected:
    // Removes the file after each test so that no temporary file is left behind.
    void TearDown() override { std::remove(path.c_str()); }
    // Opening the stream creates or truncates the file, so write({}) leaves an empty file.
    void write(const Bytes& bytes) {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    // One file per test and process: ctest runs the cases side by side.
    std::string path = ::testing::TempDir() + "veltra_sim_samples_" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                       std::to_string(::getpid()) + ".bin";
};

// resolvePodSetting accepts a file path as well as a stimulus name. Its samples member builds a
// stream from StimulusParams; with 8 channels that is one byte a sample, so after the 3 bytes the
// last one, 0x30, is held.
TEST_F(SampleFileSetting, PathOfAFileStreamsItsSamples) {
    write({0x10, 0x20, 0x30});
    PodSetting s = resolvePodSetting(path);
    ASSERT_TRUE(s.samples) << s.error;
    StimulusParams p;
    p.channels = 8;
    auto stim = s.samples(p);
    Bytes got(6);
    stim->read(got.data(), got.size());
    EXPECT_EQ(got, (Bytes{0x10, 0x20, 0x30, 0x30, 0x30, 0x30}));
    // Each start plays the file from its beginning again.
    auto again = s.samples(p);
    // The second stream starts again at 0x10 even though the first one was already past the end of
    // the file.
    again->read(got.data(), 2);
    EXPECT_EQ(got[0], 0x10);
}

// The two failures are told apart by the wording of the error: an empty file is reported as
// "empty", an unopenable path as "cannot open".
TEST_F(SampleFileSetting, EmptyOrMissingFileIsExplained) {
    write({});
    PodSetting empty = resolvePodSetting(path);
    EXPECT_FALSE(empty.samples);
    EXPECT_NE(empty.error.find("empty"), std::string::npos) << empty.error;
    // The ".none" path is never written, so opening it fails.
    PodSetting missing = resolvePodSetting(path + ".none");
    EXPECT_FALSE(missing.samples);
    EXPECT_NE(missing.error.find("cannot open"), std::string::npos) << missing.error;
}

}  // namespace
