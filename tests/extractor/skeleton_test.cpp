#include "skeleton.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../common/live_text.h"
#include "extractor.h"
#include "extractor_exports.h"

namespace {

using namespace veltra::extractor;
using veltra::test::crlf;
using veltra::test::readFile;

constexpr std::uint32_t kSize = kExtractionBufferBytes;

std::string drain() {
    std::string out(ExtractionBufferCount(), '\0');
    if (!out.empty()) {
        EXPECT_EQ(GetNextData(reinterpret_cast<std::uint8_t*>(out.data()), out.size()), 1);
    }
    return out;
}

// Every test starts with an empty ring, no overflow and no open file; the
// ring's indices are wherever the previous test left them.
class Skeleton : public ::testing::Test {
  protected:
    void SetUp() override {
        CloseVeltraFile();
        drain();
        TakeRingOverflow();
        path_ = ::testing::TempDir() + "skeleton_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
    }
    void TearDown() override {
        CloseVeltraFile();
        std::remove(path_.c_str());
    }
    // Moves both indices to position p (the ring stays empty).
    void moveTo(std::uint32_t p) {
        std::vector<std::uint8_t> fill(kSize / 2, 'x');
        while (RingWriteIndex() != p) {
            const std::uint32_t w = RingWriteIndex();
            const std::uint32_t step =
                std::min<std::uint32_t>(p > w ? p - w : kSize - w, kSize / 2);
            ASSERT_EQ(PutExtractionData(fill.data(), step), 1);
            drain();
        }
    }
    std::string path_;
};

TEST_F(Skeleton, TextOfExactlyTheRoomFitsAndOneByteMoreIsRefusedWhole) {
    ASSERT_EQ(OpenVeltraFile(path_.c_str()), 1);
    std::vector<char> big(kSize - 1, 'a');
    big.back() = '\0';
    // kSize - 2 characters through the text path, then one byte more: full.
    WriteExtractionText(big.data());
    ASSERT_EQ(PutExtractionData("b", 1), 1);
    EXPECT_EQ(ExtractionBufferCount(), kSize - 1);
    EXPECT_EQ(ExtractionBufferLeft(), 0u);
    EXPECT_FALSE(TakeRingOverflow());

    WriteExtractionText("z");  // refused by the ring, still written to the file
    EXPECT_EQ(ExtractionBufferCount(), kSize - 1);
    EXPECT_TRUE(TakeRingOverflow());
    EXPECT_FALSE(TakeRingOverflow());

    const std::string text = drain();
    ASSERT_EQ(text.size(), kSize - 1);
    EXPECT_EQ(text.back(), 'b');
    EXPECT_EQ(text.find('z'), std::string::npos);

    ASSERT_EQ(CloseVeltraFile(), 1);
    const std::string file = readFile(path_);
    ASSERT_EQ(file.size(), kSize - 1);  // kSize - 2 'a', then "z"; "b" went to the ring only
    EXPECT_EQ(file.back(), 'z');
    EXPECT_EQ(file[file.size() - 2], 'a');
}

TEST_F(Skeleton, LongerThanTheRoomIsRefusedWithoutTouchingTheRing) {
    ASSERT_EQ(PutExtractionData("abc", 3), 1);
    std::vector<std::uint8_t> big(kSize - 3, 'q');
    EXPECT_EQ(PutExtractionData(big.data(), big.size()), 0);
    EXPECT_TRUE(TakeRingOverflow());
    EXPECT_EQ(drain(), "abc");
}

TEST_F(Skeleton, TextEndingAtTheEndOfTheArrayWrapsTheWriteIndexToZero) {
    moveTo(kSize - 5);
    ASSERT_EQ(PutExtractionData("01234", 5), 1);
    EXPECT_EQ(RingWriteIndex(), 0u);
    EXPECT_EQ(ExtractionBufferCount(), 5u);
    EXPECT_EQ(drain(), "01234");
}

TEST_F(Skeleton, TextAcrossTheEndIsReadBackInOrder) {
    moveTo(kSize - 3);
    ASSERT_EQ(PutExtractionData("wrapped!", 8), 1);
    EXPECT_EQ(RingWriteIndex(), 5u);
    // Read in two calls, the first of which also crosses the end.
    std::uint8_t buf[8] = {};
    ASSERT_EQ(GetNextData(buf, 5), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 5), "wrapp");
    EXPECT_EQ(drain(), "ed!");
}

TEST_F(Skeleton, GetNextDataOnEmptyRingAndWithZeroLength) {
    std::uint8_t buf[4] = {7, 7, 7, 7};
    EXPECT_EQ(GetNextData(buf, 4), 0);
    EXPECT_EQ(buf[0], 7);

    ASSERT_EQ(PutExtractionData("xy", 2), 1);
    EXPECT_EQ(GetNextData(buf, 0), 1);
    EXPECT_EQ(buf[0], 7);
    EXPECT_EQ(ExtractionBufferCount(), 2u);
}

TEST_F(Skeleton, GetNextDataNeverHandsOutMoreThanIsWaiting) {
    ASSERT_EQ(PutExtractionData("abc", 3), 1);
    std::uint8_t buf[16];
    std::memset(buf, '.', sizeof buf);
    ASSERT_EQ(GetNextData(buf, sizeof buf), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "abc.");
    EXPECT_EQ(ExtractionBufferCount(), 0u);
    EXPECT_EQ(ExtractionBufferLeft(), kSize - 1);
}

TEST_F(Skeleton, FileHasCrLfWhereTheRingHasLf) {
    ASSERT_EQ(OpenVeltraFile(path_.c_str()), 1);
    WriteExtractionText("\n0.000250,[S],");
    WriteExtractionText("A0,\n");
    PutExtractionByte(0x0A);                         // ring only
    EXPECT_EQ(WriteDataToVeltraFile("x\ny", 3), 3);  // file only
    EXPECT_EQ(drain(), "\n0.000250,[S],A0,\n\n");
    ASSERT_EQ(CloseVeltraFile(), 1);
    EXPECT_EQ(readFile(path_), "\r\n0.000250,[S],A0,\r\nx\r\ny");
}

TEST_F(Skeleton, FileFunctionsWithoutAnOpenFile) {
    EXPECT_EQ(WriteDataToVeltraFile("abc", 3), 0);
    EXPECT_EQ(CloseVeltraFile(), 0);
    ASSERT_EQ(OpenVeltraFile(path_.c_str()), 1);
    EXPECT_EQ(CloseVeltraFile(), 1);
    EXPECT_EQ(CloseVeltraFile(), 0);
    EXPECT_EQ(WriteDataToVeltraFile("abc", 3), 0);
    // Text still reaches the ring without a file.
    WriteExtractionText("ring only");
    EXPECT_EQ(drain(), "ring only");
}

TEST_F(Skeleton, OpenFailureLeavesNoFile) {
    EXPECT_EQ(OpenVeltraFile("/nonexistent-folder/out.csv"), 0);
    EXPECT_EQ(OpenVeltraFile(nullptr), 0);
    EXPECT_EQ(CloseVeltraFile(), 0);
}

TEST_F(Skeleton, ReopeningKeepsTheTextOfTheFileLeftOpen) {
    const std::string second = path_ + ".2";
    ASSERT_EQ(OpenVeltraFile(path_.c_str()), 1);
    WriteExtractionText("first\n");
    ASSERT_EQ(OpenVeltraFile(second.c_str()), 1);
    WriteExtractionText("second\n");
    ASSERT_EQ(CloseVeltraFile(), 1);
    EXPECT_EQ(readFile(path_), "first\r\n");
    EXPECT_EQ(readFile(second), "second\r\n");
    std::remove(second.c_str());
}

TEST(SamplesToSeconds, SignedDivisionInDouble) {
    EXPECT_DOUBLE_EQ(SamplesToSeconds(4001, 16'000'000), 4001.0 / 16e6);
    EXPECT_DOUBLE_EQ(SamplesToSeconds(-16, 16), -1.0);
    EXPECT_DOUBLE_EQ(SamplesToSeconds(int64_t{1} << 40, 24'000'000), 1099511627776.0 / 24e6);
}

// The time stamp text is "%f" of the quotient, whole at the extremes too:
// the largest and most negative sample numbers, a rate of 1 or -1, no rate.
TEST(TimeText, PrintsWhatPrintfPrintsOfTheQuotient) {
    struct Case {
        std::int64_t sample;
        std::int32_t rate;
    };
    const Case cases[] = {
        {4001, 16'000'000}, {0, 24'000'000},        {INT64_MAX, 1}, {INT64_MIN, 1},
        {INT64_MIN, -1},    {123456789, INT32_MIN}, {7, 0},         {0, 0}};
    for (const Case& c : cases) {
        char want[64];
        std::snprintf(want, sizeof want, "%f",
                      static_cast<double>(c.sample) / static_cast<double>(c.rate));
        char got[kTimeTextRoom];
        const std::size_t n = TimeText(got, c.sample, c.rate);
        EXPECT_EQ(std::string(got, n), want) << c.sample << " / " << c.rate;
    }
}

// Collected texts must end up exactly as if each had gone through
// WriteExtractionText: near a full ring, the texts that fit are taken whole,
// the others refused whole (flag set), and the file gets every text in
// order, also across the collecting buffer's own size.
TEST_F(Skeleton, CollectedTextsAreTakenOrRefusedOneByOne) {
    ASSERT_EQ(OpenVeltraFile(path_.c_str()), 1);
    std::vector<std::uint8_t> fill(kSize - 1 - 10, 'f');  // room 10
    ASSERT_EQ(PutExtractionData(fill.data(), static_cast<std::uint32_t>(fill.size())), 1);
    const std::string big(100'000, 'B');  // longer than what is collected at once
    const char* texts[] = {"\nabc", "\ntoo long", "12", "\n", "xyz", "!", big.c_str(), "q"};
    std::string all;
    for (const char* t : texts) {
        AppendExtractionText(t, std::strlen(t));
        all += t;
    }
    FlushExtractionText();
    EXPECT_TRUE(TakeRingOverflow());
    std::string ring = drain();
    ASSERT_EQ(ring.size(), fill.size() + 10);
    EXPECT_EQ(ring.substr(fill.size()),
              "\nabc12\nxyz");  // 10 bytes: "\ntoo long", "!", big and "q" refused

    // With room again, a long run of lines is all taken.
    std::string lines;
    for (int i = 0; i < 20000; ++i) {
        const std::string line = "\n" + std::to_string(i) + ",A,B,";
        AppendExtractionText(line.data(), line.size());
        lines += line;
    }
    FlushExtractionText();
    EXPECT_FALSE(TakeRingOverflow());
    EXPECT_EQ(drain(), lines);

    ASSERT_EQ(CloseVeltraFile(), 1);
    EXPECT_EQ(readFile(path_), crlf(all + lines));
}

}  // namespace
