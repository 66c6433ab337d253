/*
 * Tests CrlfFile, which widens each '\n' to "\r\n" as it writes. The tests cover its byte count,
 * writes far larger than one chunk, a failed open, a write error that shows at close, and a seeded
 * random run checked byte for byte. Each test uses a temp file whose name carries the process id,
 * and TearDown removes it.
 */
#include "text/crlf_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace {

std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    // Binary mode, so the bytes on disk come back untranslated.
    return {std::istreambuf_iterator<char>(in), {}};
}

class CrlfFileTest : public ::testing::Test {
  protected:
    std::filesystem::path path_ =
        std::filesystem::temp_directory_path() / ("crlf_" + std::to_string(::getpid()) + ".txt");
    // Removing a path that was never created just returns false, so tests that never write path_
    // tear down quietly.
    void TearDown() override { std::filesystem::remove(path_); }
};

TEST_F(CrlfFileTest, WritesLfAsCrLfAndCountsBytes) {
    veltra::text::CrlfFile f;
    ASSERT_TRUE(f.open(path_.c_str()));
    f.write("a\nbc\n\n");
    f.write(std::string_view("d"));
    // "a\nbc\n\n" is 6 characters with 3 newlines, giving 9 bytes; "d" makes 10. The count is of
    // bytes after widening.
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
    // Each 1000-character line widens to 1001 bytes, so 3000 lines give 3003000 bytes.
    EXPECT_EQ(std::filesystem::file_size(path_), 3000u * 1001u);
}

TEST_F(CrlfFileTest, OpenFailsForAMissingFolder) {
    veltra::text::CrlfFile f;
    EXPECT_FALSE(f.open("/nonexistent-folder/x.txt"));
    EXPECT_FALSE(f.isOpen());
    // close on a file that never opened reports success.
    EXPECT_TRUE(f.close());
}

TEST_F(CrlfFileTest, ReportsAFullDisk) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP();
    veltra::text::CrlfFile f;
    // /dev/full opens but rejects every write; the test expects that failure to surface from
    // close.
    ASSERT_TRUE(f.open("/dev/full"));
    f.write("hello\n");
    EXPECT_FALSE(f.close());
}

// Texts of every length from 0 to 100 with line ends sparse, dense and at
// the chunk edges, written back to back: the file is the text with each
// '\n' widened, also where the buffer fills and is flushed in between.
TEST_F(CrlfFileTest, EveryTextIsTranslatedExactly) {
    // A fixed seed gives the same texts on every run.
    std::mt19937 rng(3);
    std::string want;
    veltra::text::CrlfFile f;
    ASSERT_TRUE(f.open(path_.c_str()));
    for (int round = 0; round < 400; ++round) {
        // Density 0 means no newlines at all. Otherwise about one character in density becomes
        // '\n'.
        for (unsigned density : {0u, 1u, 4u, 16u, 64u}) {
            std::string text(rng() % 101, 'x');
            for (char& c : text) {
                c = static_cast<char>('a' + rng() % 26);
                if (density && rng() % density == 0) c = '\n';
            }
            // Every third round ends each text on a newline, so widening happens at a write's last
            // byte.
            if (!text.empty() && round % 3 == 0) text.back() = '\n';
            f.write(text);
            for (char c : text) {
                if (c == '\n') want += '\r';
                want += c;
            }
        }
    }
    const std::string big(700'000, '\n');  // fills the buffer twice over
    for (int i = 0; i < 2; ++i) f.write(big);
    // Each of the 1.4 million newlines becomes two bytes, so 2.8 million bytes are appended. They
    // are zero-filled, then overwritten pair by pair with "\r\n".
    want += std::string(2 * big.size() * 2, '\0');
    for (std::size_t i = want.size() - 2 * big.size() * 2; i < want.size(); i += 2)
        want[i] = '\r', want[i + 1] = '\n';
    EXPECT_EQ(f.bytesWritten(), want.size());
    EXPECT_TRUE(f.close());
    EXPECT_EQ(readAll(path_), want);
}

}  // namespace
