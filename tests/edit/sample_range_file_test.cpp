/*
 * Tests the range-file exports SaveUndo, Copy, Undo and Paste against a temporary file for each
 * test. The file holds the first index and the last index as little-endian 32-bit values, then one
 * little-endian word per sample from first to last. SaveUndo and Copy order and clamp the range,
 * then return 1, or 0 on a file error or when there are no samples. Undo writes each word back at
 * its stored index and Paste from a given sample on. Both return the count written and never go
 * past BigBufferLength.
 */
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "capture_fixture.h"
#include "veltra.h"

namespace veltra::test {
namespace {

using Bytes = std::vector<unsigned char>;

class RangeFile : public CaptureFixture {
  protected:
    void SetUp() override {
        CaptureFixture::SetUp();
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name =
            std::string("veltra_range_") + info->test_suite_name() + "_" + info->name();
        // Parameterised suite and test names contain '/'. Replacing it keeps the whole name one
        // file inside TempDir.
        for (char& ch : name)
            if (ch == '/') ch = '_';
        // The process id keeps concurrent runs of the suite apart.
        path_ = std::filesystem::path(testing::TempDir()) /
                (name + "_" + std::to_string(::getpid()) + ".bin");
    }
    // Removes the file after every test, so no test reads another's data.
    void TearDown() override {
        std::filesystem::remove(path_);
        CaptureFixture::TearDown();
    }

    const char* path() const { return path_.c_str(); }

    Bytes readFile() const {
        std::ifstream in(path_, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // Replaces the file with the given bytes, to build headers and payloads by hand.
    void writeFile(const Bytes& bytes) const {
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }

    // Samples i hold 0x1000 + i, a value that names its own index.
    std::uint32_t* numberedBuffer(std::uint32_t n) {
        std::uint32_t* buf = useBuffer(n);
        for (std::uint32_t i = 0; i < n; ++i) buf[i] = 0x1000 + i;
        return buf;
    }

  private:
    std::filesystem::path path_;
};

// Writes the low byte first, matching the file's byte order.
void appendLE(Bytes& b, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<unsigned char>(v >> (8 * k)));
}

TEST_F(RangeFile, SaveUndoWritesOrderedIndicesAndWords) {
    std::uint32_t* buf = numberedBuffer(32);
    buf[7] = 0xA1B2C3D4u;
    ASSERT_EQ(SaveUndo(path(), 10, 5), 1);
    // SaveUndo(10, 5) stores its ends ordered, first 5 and last 10, then six words.
    Bytes expected = {5, 0, 0, 0, 10, 0, 0, 0};
    for (std::uint32_t i = 5; i <= 10; ++i) appendLE(expected, buf[i]);
    EXPECT_EQ(readFile(), expected);
    // Byte 16 is the first byte of sample 7's word: 8 header bytes plus two words for samples 5
    // and 6.
    EXPECT_EQ(expected[8 + 8], 0xD4);  // little-endian, low byte first

    for (std::uint32_t i = 0; i < 32; ++i) buf[i] = 0;
    // Only samples 5 to 10 come back. All other words stay zero.
    EXPECT_EQ(Undo(path()), 6);
    for (std::uint32_t i = 0; i < 32; ++i)
        EXPECT_EQ(buf[i], i == 7 ? 0xA1B2C3D4u : (i >= 5 && i <= 10 ? 0x1000 + i : 0u)) << i;
}

TEST_F(RangeFile, CopyWritesTheSameFormat) {
    numberedBuffer(32);
    // The start -3 clamps to 0, giving samples 0 and 1.
    ASSERT_EQ(Copy(path(), -3, 1), 1);
    Bytes expected = {0, 0, 0, 0, 1, 0, 0, 0};
    appendLE(expected, 0x1000);
    appendLE(expected, 0x1001);
    EXPECT_EQ(readFile(), expected);
}

TEST_F(RangeFile, SaveClampsToTheLastSample) {
    numberedBuffer(32);
    ASSERT_EQ(SaveUndo(path(), 5, 1000), 1);
    const Bytes bytes = readFile();
    // The range 5..1000 clamps to 5..31: 27 words, plus an 8-byte header. Byte 4 is the low byte
    // of the stored last index.
    ASSERT_EQ(bytes.size(), 8u + 4 * 27);
    EXPECT_EQ(bytes[4], 31);
}

struct ShrinkCase {
    const char* name;
    std::int32_t a, b;        // saved range of a 32-sample buffer
    std::uint32_t newLength;  // BigBufferLength afterwards
    std::int32_t restored;    // Undo's result
    std::int64_t from, to;    // samples restored, both included
};

class UndoAfterShrink : public RangeFile, public testing::WithParamInterface<ShrinkCase> {};

// The buffer memory stays 32 words; only BigBufferLength shrinks, so words
// written at the wrong index (or past the new end) show.
TEST_P(UndoAfterShrink, RestoresOnlyWhatFitsAtItsOwnIndex) {
    const ShrinkCase& c = GetParam();
    std::uint32_t* buf = numberedBuffer(32);
    ASSERT_EQ(SaveUndo(path(), c.a, c.b), 1);
    for (std::uint32_t i = 0; i < 32; ++i) buf[i] = 0;
    // Only the length the exports see changes; the memory stays 32 words.
    gCapture.bigBufferLength = c.newLength;
    EXPECT_EQ(Undo(path()), c.restored);
    for (std::int64_t i = 0; i < 32; ++i)
        EXPECT_EQ(buf[i], i >= c.from && i <= c.to ? 0x1000u + i : 0u) << "sample " << i;
}

// Trace for CutAtTheNewEnd: 5..31 is saved and the length is cut to 8, so only samples 5, 6 and 7
// come back and Undo returns 3. from 1 and to 0 stand for an empty range.
INSTANTIATE_TEST_SUITE_P(Cases, UndoAfterShrink,
                         testing::Values(ShrinkCase{"Unchanged", 3, 12, 32, 10, 3, 12},
                                         ShrinkCase{"CutAtTheNewEnd", 5, 1000, 8, 3, 5, 7},
                                         ShrinkCase{"LastSampleOnly", 7, 20, 8, 1, 7, 7},
                                         ShrinkCase{"WhollyPastTheNewEnd", 20, 30, 8, 0, 1, 0},
                                         ShrinkCase{"StartsAtTheNewEnd", 8, 9, 8, 0, 1, 0}),
                         [](const testing::TestParamInfo<ShrinkCase>& c) { return c.param.name; });

TEST_F(RangeFile, UndoReadsLittleEndianAtTheStoredIndices) {
    std::uint32_t* buf = useBuffer(8, 0);
    // The header reads first 2, last 3, followed by two words given low byte first.
    Bytes file = {2, 0, 0, 0, 3, 0, 0, 0, 0x44, 0x33, 0x22, 0x11, 0xDD, 0xCC, 0xBB, 0xAA};
    writeFile(file);
    EXPECT_EQ(Undo(path()), 2);
    EXPECT_EQ(buf[2], 0x11223344u);
    EXPECT_EQ(buf[3], 0xAABBCCDDu);
    EXPECT_EQ(buf[1], 0u);
    EXPECT_EQ(buf[4], 0u);
}

TEST_F(RangeFile, UndoOfADamagedFileKeepsEachWordAtItsIndex) {
    std::uint32_t* buf = useBuffer(8, 0);
    // first -2, last 1: the words for -2 and -1 have no sample.
    Bytes file;
    // -2 is stored as its 32-bit two's complement. The words for -2 and -1 are skipped, not
    // shifted, so 0xE2 lands in sample 0 and 0xE3 in sample 1.
    appendLE(file, static_cast<std::uint32_t>(-2));
    appendLE(file, 1);
    for (std::uint32_t v : {0xE0u, 0xE1u, 0xE2u, 0xE3u}) appendLE(file, v);
    writeFile(file);
    EXPECT_EQ(Undo(path()), 2);
    EXPECT_EQ(buf[0], 0xE2u);
    EXPECT_EQ(buf[1], 0xE3u);
    EXPECT_EQ(buf[2], 0u);
}

TEST_F(RangeFile, ShortFilesGiveWhatIsThere) {
    std::uint32_t* buf = useBuffer(16, 0);
    // The header promises samples 0 to 9, but only three words follow. Undo restores 0 to 2 and
    // returns 3, and Paste at 10 writes 10 to 12.
    Bytes promisesTen = {0, 0, 0, 0, 9, 0, 0, 0};
    for (std::uint32_t v : {7u, 8u, 9u}) appendLE(promisesTen, v);
    writeFile(promisesTen);
    EXPECT_EQ(Undo(path()), 3);
    EXPECT_EQ(buf[2], 9u);
    EXPECT_EQ(buf[3], 0u);
    EXPECT_EQ(Paste(path(), 10), 3);
    EXPECT_EQ(buf[10], 7u);
    EXPECT_EQ(buf[13], 0u);

    // A file shorter than the 8-byte header gives 0 from both Undo and Paste.
    for (const Bytes& tooShort : {Bytes{}, Bytes{5, 0}, Bytes{5, 0, 0, 0, 9}}) {
        writeFile(tooShort);
        EXPECT_EQ(Undo(path()), 0) << tooShort.size();
        EXPECT_EQ(Paste(path(), 0), 0) << tooShort.size();
    }
}

TEST_F(RangeFile, PasteNeverWritesPastTheEnd) {
    std::uint32_t* buf = numberedBuffer(16);
    ASSERT_EQ(Copy(path(), 10, 15), 1);  // six words, 0x100A to 0x100F
    struct Case {
        std::int32_t at;
        std::int32_t written;
        std::int64_t to;  // first sample written
    } cases[] = {{14, 2, 14}, {0, 6, 0}, {-7, 6, 0}, {16, 1, 15}, {INT32_MAX, 1, 15}, {3, 6, 3}};
    for (const Case& c : cases) {
        for (std::uint32_t i = 0; i < 16; ++i) buf[i] = 0;
        EXPECT_EQ(Paste(path(), c.at), c.written) << c.at;
        for (std::int64_t i = 0; i < 16; ++i) {
            const bool inside = i >= c.to && i < c.to + c.written;
            EXPECT_EQ(buf[i], inside ? 0x100Au + (i - c.to) : 0u)
                << "at " << c.at << " sample " << i;
        }
    }
}

TEST_F(RangeFile, FileErrors) {
    numberedBuffer(16);
    // The folder does not exist, so every open fails.
    const std::string missing = std::string(testing::TempDir()) + "/no/such/folder/undo.bin";
    EXPECT_EQ(SaveUndo(missing.c_str(), 0, 3), 0);
    EXPECT_EQ(Copy(missing.c_str(), 0, 3), 0);
    EXPECT_EQ(Undo(missing.c_str()), 0);
    EXPECT_EQ(Paste(missing.c_str(), 0), 0);
    EXPECT_EQ(SaveUndo(nullptr, 0, 3), 0);
    EXPECT_EQ(Undo(nullptr), 0);
    // A full disk is a failure, not a written file.
    if (std::filesystem::exists("/dev/full")) {
        EXPECT_EQ(SaveUndo("/dev/full", 0, 15), 0);
        EXPECT_EQ(Copy("/dev/full", 0, 0), 0);
    }
}

// With no buffer or an empty one nothing is saved, restored or pasted.
TEST_F(RangeFile, NoSamplesNoFileTraffic) {
    numberedBuffer(16);
    // A valid file exists first, so only the missing samples can make Undo and Paste return 0.
    ASSERT_EQ(SaveUndo(path(), 0, 5), 1);
    for (bool made : {false, true}) {
        SCOPED_TRACE(made ? "MakeBuffer(0)" : "no buffer");
        // Resets the capture state to its default before each case.
        gCapture = CaptureState{};
        std::uint32_t* p = made ? MakeBuffer(0) : nullptr;
        EXPECT_EQ(Undo(path()), 0);
        EXPECT_EQ(Paste(path(), 0), 0);
        const std::string other = std::string(path()) + ".new";
        EXPECT_EQ(SaveUndo(other.c_str(), 0, 5), 0);
        EXPECT_EQ(Copy(other.c_str(), 0, 5), 0);
        // A refused save must not create the file at all.
        EXPECT_FALSE(std::filesystem::exists(other));
        if (p) DeleteBuffer(p);
    }
}

// A larger range goes through more than one chunk of the file code.
TEST_F(RangeFile, LargeRangeRoundTrip) {
    constexpr std::uint32_t kWords = 100'003;
    std::uint32_t* buf = useBuffer(kWords);
    // The multiplier is odd, so the product is one-to-one modulo 2^32. Every word is therefore
    // distinct, and one restored at a wrong index would show.
    for (std::uint32_t i = 0; i < kWords; ++i) buf[i] = i * 2654435761u;
    ASSERT_EQ(SaveUndo(path(), 1, kWords - 1), 1);
    // 100,002 words of 4 bytes each, plus the 8-byte header.
    EXPECT_EQ(std::filesystem::file_size(path()), 8u + 4u * (kWords - 1));
    for (std::uint32_t i = 0; i < kWords; ++i) buf[i] = 0;
    EXPECT_EQ(Undo(path()), static_cast<std::int32_t>(kWords - 1));
    // Sample 0 lies outside the saved range 1..100,002 and stays zero.
    EXPECT_EQ(buf[0], 0u);
    for (std::uint32_t i = 1; i < kWords; ++i) ASSERT_EQ(buf[i], i * 2654435761u) << i;
}

}  // namespace
}  // namespace veltra::test
