#include "text/crlf_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class CrlfFileTest : public ::testing::Test {
protected:
    std::filesystem::path path_ =
        std::filesystem::temp_directory_path() / ("crlf_" + std::to_string(::getpid()) + ".txt");
    void TearDown() override { std::filesystem::remove(path_); }
};

TEST_F(CrlfFileTest, WritesLfAsCrLfAndCountsBytes) {
    veltra::text::CrlfFile f;
    ASSERT_TRUE(f.open(path_.c_str()));
    f.write("a\nbc\n\n");
    f.write(std::string_view("d"));
    EXPECT_EQ(f.bytesWritten(), 10u);
    EXPECT_TRUE(f.close());
    EXPECT_EQ(readAll(path_), "a\r\nbc\r\n\r\nd");
}

TEST_F(CrlfFileTest, LargeWritesCrossTheBuffer) {
    veltra::text::CrlfFile f;
    ASSERT_TRUE(f.open(path_.c_str()));
    std::string line(999, 'x');
    line += '\n';
    for (int i = 0; i < 3000; ++i) f.write(line);
    EXPECT_TRUE(f.close());
    EXPECT_EQ(std::filesystem::file_size(path_), 3000u * 1001u);
}

TEST_F(CrlfFileTest, OpenFailsForAMissingFolder) {
    veltra::text::CrlfFile f;
    EXPECT_FALSE(f.open("/nonexistent-folder/x.txt"));
    EXPECT_FALSE(f.isOpen());
    EXPECT_TRUE(f.close());
}

TEST_F(CrlfFileTest, ReportsAFullDisk) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP();
    veltra::text::CrlfFile f;
    ASSERT_TRUE(f.open("/dev/full"));
    f.write("hello\n");
    EXPECT_FALSE(f.close());
}

}  // namespace
