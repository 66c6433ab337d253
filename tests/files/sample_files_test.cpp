/*
 * Tests the driver's sample-file functions through the shared gCapture state. They cover appending
 * marker-led blocks of raw little-endian words, reading the first block back after the marker, the
 * comma-separated export of an index range, and the fixed-layout data file of eight texts, a
 * setting byte and samples. Each test loads the sample buffer through the fixture and calls one
 * exported function. It then compares the file bytes or the buffer with values built
 * independently, by wordsAsBytes or by C-library formatting. Failure cases expect 0 and leave the
 * buffer, the lengths and the caller's fields as they were.
 */
#include <array>
#include <cstring>

#include "files_fixture.h"
#include "text/c_format.h"
#include "veltra.h"

namespace veltra::testing {
namespace {

using SampleFilesTest = FilesFixture;

// The marker that starts each appended block; the raw words follow it directly, with no length
// field.
const std::string kMarker = "[Samples]";

// ---- Appended blocks --------------------------------------------------------

TEST_F(SampleFilesTest, TwoAppendsLeaveTwoBlocksAndExtractReadsTheFirst) {
    // The two blocks use different seeds, so reading the second block instead of the first would
    // fail the comparison.
    const auto first = pattern(1000, 1);
    const auto second = pattern(1000, 2);
    const std::string file = path("host.dat");
    writeBytes(file, "host data before the blocks");

    useBuffer(first);
    EXPECT_EQ(AppendSampleData(file.c_str()), 1000);
    useBuffer(second);
    EXPECT_EQ(AppendSampleData(file.c_str()), 1000);
    EXPECT_EQ(readBytes(file), "host data before the blocks" + kMarker + wordsAsBytes(first) +
                                   kMarker + wordsAsBytes(second));

    // Zero-filled, so that words left unread by the extract show up in the comparison.
    useBuffer(1000, 0);
    EXPECT_EQ(ExtractBufferFromFile(file.c_str(), 1000), 1000);
    EXPECT_EQ(sampleBuffer(1000), first);
    EXPECT_EQ(gCapture.bigBufferLength, 1000u);
}

struct BetweenCase {
    std::uint32_t from;
    std::uint32_t n;
    // The function's return is expected to equal expectN, the number of words written after the
    // marker.
    std::uint32_t expectFrom;  // the range actually written
    std::uint32_t expectN;
};

void PrintTo(const BetweenCase& c, std::ostream* os) {
    *os << "from " << c.from << ", n " << c.n;
}

class AppendBetweenTest : public FilesFixture, public ::testing::WithParamInterface<BetweenCase> {};

// The file does not exist beforehand, so it should hold exactly one marker and the clipped range.
TEST_P(AppendBetweenTest, WritesTheRangeClippedToTheBuffer) {
    const BetweenCase c = GetParam();
    const auto words = pattern(1000, 3);
    useBuffer(words);
    const std::string file = path("between.dat");
    EXPECT_EQ(AppendBetweenSampleData(file.c_str(), c.from, c.n),
              static_cast<std::int32_t>(c.expectN));
    const std::vector<std::uint32_t> expected(words.begin() + c.expectFrom,
                                              words.begin() + c.expectFrom + c.expectN);
    EXPECT_EQ(readBytes(file), kMarker + wordsAsBytes(expected));
}

// Traced cases: {995,10} keeps only 995..999, so 5 words. {1000,3} starts at the end, so nothing
// is written and expectFrom is unused. {0xFFFFFFFF,2} must not wrap around to a small index. For
// {4,0xFFFFFFFF}, 4 + 0xFFFFFFFF wraps to 3 in uint32_t, yet 996 words (4..999) are expected.
INSTANTIATE_TEST_SUITE_P(Ranges, AppendBetweenTest,
                         ::testing::Values(BetweenCase{10, 5, 10, 5}, BetweenCase{0, 1000, 0, 1000},
                                           BetweenCase{995, 10, 995, 5},
                                           BetweenCase{999, 0, 999, 0}, BetweenCase{1000, 3, 0, 0},
                                           BetweenCase{0xFFFFFFFFu, 2, 0, 0},
                                           BetweenCase{4, 0xFFFFFFFFu, 4, 996}));

// The fixture left sampleBuffer null. Each call still writes its marker and reports 0 words, so
// the file holds the marker twice.
TEST_F(SampleFilesTest, AppendsWithoutASampleBufferWriteOnlyTheMarker) {
    gCapture.bigBufferLength = 65536;  // a length without a buffer
    const std::string file = path("none.dat");
    EXPECT_EQ(AppendSampleData(file.c_str()), 0);
    EXPECT_EQ(AppendBetweenSampleData(file.c_str(), 0, 10), 0);
    EXPECT_EQ(readBytes(file), kMarker + kMarker);
}

// Three failure paths: a folder that does not exist, a null path, and a write error after a
// successful open.
TEST_F(SampleFilesTest, AppendFailuresReturnZero) {
    useBuffer(pattern(100, 4));
    EXPECT_EQ(AppendSampleData((dir_ / "missing" / "x.dat").c_str()), 0);
    EXPECT_EQ(AppendSampleData(nullptr), 0);
    // A full disk: the device accepts the open and refuses every write.
    EXPECT_EQ(AppendSampleData("/dev/full"), 0);
    EXPECT_EQ(AppendBetweenSampleData("/dev/full", 0, 10), 0);
}

// ---- Finding the marker -----------------------------------------------------

struct MarkerCase {
    const char* name;
    // Placed ahead of 64 words; without a whole marker, these bytes decide that the search fails.
    std::string before;  // bytes ahead of the samples
    bool found;
};

void PrintTo(const MarkerCase& c, std::ostream* os) {
    *os << c.name;
}

class MarkerSearchTest : public FilesFixture, public ::testing::WithParamInterface<MarkerCase> {};

// The buffer is preloaded from a different seed. A failed search therefore shows as an untouched
// buffer and length, and a found one as the file's words.
TEST_P(MarkerSearchTest, FindsOnlyAWholeMarker) {
    const MarkerCase& c = GetParam();
    const auto words = pattern(64, 5);
    const std::string file = path("marker.dat");
    writeBytes(file, c.before + wordsAsBytes(words));

    const auto original = pattern(64, 6);
    useBuffer(original);
    gCapture.bigBufferLength = 64;
    const std::int32_t got = ExtractBufferFromFile(file.c_str(), 64);
    if (c.found) {
        EXPECT_EQ(got, 64);
        EXPECT_EQ(sampleBuffer(64), words);
    } else {
        EXPECT_EQ(got, 0);
        EXPECT_EQ(sampleBuffer(64), original);
        EXPECT_EQ(gCapture.bigBufferLength, 64u);
    }
}

// Tricky starts: "[Sam[Samples]" needs the match to restart at the second '['. "[Samples[Samples]"
// fails only at the ninth byte, where ']' is expected, and must restart at that '['. The negative
// cases differ from the marker by one byte, by letter case, by a missing ']', or hold nothing at
// all.
INSTANTIATE_TEST_SUITE_P(
    Files, MarkerSearchTest,
    ::testing::Values(MarkerCase{"AtTheStart", kMarker, true},
                      MarkerCase{"AfterNoise", "some host text\r\n\x01\x02" + kMarker, true},
                      MarkerCase{"AfterAnExtraBracket", "x[[Samples]", true},
                      MarkerCase{"AfterAFalseStart", "[Sam[Samples]", true},
                      MarkerCase{"AfterARepeatedStart", "[Samples[Samples]", true},
                      // Past the stream buffer, so the marker straddles two reads.
                      MarkerCase{"AcrossReads", std::string((1 << 20) - 4, 'n') + kMarker, true},
                      MarkerCase{"SplitByOtherBytes", "[Sam-ples]", false},
                      MarkerCase{"LowerCase", "[samples]", false},
                      MarkerCase{"Incomplete", "[Samples", false}, MarkerCase{"Empty", "", false}),
    [](const auto& test) { return std::string(test.param.name); });

// Asked for 100 words, the file has only 10 whole ones and 3 stray bytes. The count returned is
// 10, but bigBufferLength takes the requested 100, not the count read.
TEST_F(SampleFilesTest, ExtractReadsWhatTheFileHoldsAndKeepsN) {
    const auto words = pattern(10, 7);
    const std::string file = path("short.dat");
    // Ten whole words and a fragment of three bytes.
    writeBytes(file, kMarker + wordsAsBytes(words) + "abc");
    useBuffer(100, 0xCCCCCCCC);
    gCapture.bigBufferLength = 50;
    EXPECT_EQ(ExtractBufferFromFile(file.c_str(), 100), 10);
    EXPECT_EQ(gCapture.bigBufferLength, 100u);
    EXPECT_EQ(sampleBuffer(10), words);
    EXPECT_EQ(gCapture.sampleBuffer[10], 0xCCCCCCCCu) << "the fragment is not a sample";
}

// The failed opens must leave bigBufferLength at 8, not the requested 16. A valid file is still
// refused when sampleBuffer is null.
TEST_F(SampleFilesTest, ExtractFailuresChangeNothing) {
    useBuffer(16, 9);
    gCapture.bigBufferLength = 8;
    EXPECT_EQ(ExtractBufferFromFile(path("missing.dat").c_str(), 16), 0);
    EXPECT_EQ(ExtractBufferFromFile(nullptr, 16), 0);
    EXPECT_EQ(gCapture.bigBufferLength, 8u);

    // Without a SampleBuffer there is nowhere to read to.
    const std::string file = path("ok.dat");
    writeBytes(file, kMarker + wordsAsBytes(pattern(4, 1)));
    gCapture.sampleBuffer = nullptr;
    EXPECT_EQ(ExtractBufferFromFile(file.c_str(), 4), 0);
    EXPECT_EQ(gCapture.bigBufferLength, 8u);
}

// ---- Comma-separated export -------------------------------------------------

// The export as the format describes it, through the C library.
std::string expectedCsv(const std::vector<std::uint32_t>& words, std::uint32_t from,
                        std::uint32_t to) {
    // Low 16 bits are the digital word, bits 16-23 the CH1 code and bits 24-31 CH2. Volts are
    // (code - 128) * 0.078125, so code 0 gives -10.00 and 255 gives 9.921875, printed as 9.92.
    // Lines cover [from, to), each ending in CRLF.
    std::string out = "Digital0-F, CH1, CH2\r\n";
    for (std::uint32_t i = from; i < to; ++i) {
        const std::uint32_t w = words[i];
        text::cformatAppend(out, "0x%04X, %5.2f, %5.2f\r\n", w & 0xFFFF,
                            (static_cast<double>((w >> 16) & 0xFF) - 128) * 0.078125,
                            (static_cast<double>(w >> 24) - 128) * 0.078125);
    }
    return out;
}

struct CsvRangeCase {
    std::uint32_t a;
    std::uint32_t b;
    // The expected half-open range after ordering a and b and clipping to the 1000 words.
    std::uint32_t from;  // the samples expected
    std::uint32_t to;
};

void PrintTo(const CsvRangeCase& c, std::ostream* os) {
    *os << "a " << c.a << ", b " << c.b;
}

class CsvRangeTest : public FilesFixture, public ::testing::WithParamInterface<CsvRangeCase> {};

TEST_P(CsvRangeTest, WritesSamplesFromTheLowerIndexUpToTheHigher) {
    const CsvRangeCase c = GetParam();
    const auto words = pattern(1000, 8);
    useBuffer(words);
    const std::string file = path("out.csv");
    EXPECT_EQ(OutputSampleData(file.c_str(), c.a, c.b), 1);
    EXPECT_EQ(readBytes(file), expectedCsv(words, c.from, c.to));
}

// {10,5} is swapped to 5..10. {7,7} is empty, so only the header. {990,5000} is clipped at 1000.
// {5000,2000} lies wholly past the end, again header only. Each still returns 1.
INSTANTIATE_TEST_SUITE_P(Ranges, CsvRangeTest,
                         ::testing::Values(CsvRangeCase{10, 5, 5, 10}, CsvRangeCase{5, 10, 5, 10},
                                           CsvRangeCase{7, 7, 0, 0}, CsvRangeCase{0, 1000, 0, 1000},
                                           CsvRangeCase{990, 5000, 990, 1000},
                                           CsvRangeCase{5000, 2000, 0, 0}));

struct CsvLineCase {
    std::uint32_t sample;
    const char* line;
};

void PrintTo(const CsvLineCase& c, std::ostream* os) {
    *os << c.line;
}

class CsvLineTest : public FilesFixture, public ::testing::WithParamInterface<CsvLineCase> {};

TEST_P(CsvLineTest, FormatsOneSample) {
    useBuffer(std::vector<std::uint32_t>{GetParam().sample});
    const std::string file = path("line.csv");
    ASSERT_EQ(OutputSampleData(file.c_str(), 0, 1), 1);
    EXPECT_EQ(readBytes(file), std::string("Digital0-F, CH1, CH2\r\n") + GetParam().line + "\r\n");
}

// 0x7F01ABCD gives CH1 code 1, so -127 * 0.078125 = -9.921875 (-9.92), and CH2 code 127, so
// -0.078125 (-0.08). With code 0, -10.00 is six characters, wider than %5.2f's width of 5, so the
// field grows.
INSTANTIATE_TEST_SUITE_P(Samples, CsvLineTest,
                         ::testing::Values(
                             // Channels 0-7 high, CH1 code 128 (0 V), CH2 code 0.
                             CsvLineCase{0x008000FF, "0x00FF,  0.00, -10.00"},
                             CsvLineCase{0xFFFFFFFF, "0xFFFF,  9.92,  9.92"},
                             // Code 136 is exactly 0.625 V: the tie rounds as the C library does.
                             CsvLineCase{0x88881234, "0x1234,  0.62,  0.62"},
                             CsvLineCase{0x7F01ABCD, "0xABCD, -9.92, -0.08"},
                             CsvLineCase{0x00000000, "0x0000, -10.00, -10.00"}));

TEST_F(SampleFilesTest, CsvFailuresReturnZero) {
    useBuffer(pattern(10, 9));
    EXPECT_EQ(OutputSampleData((dir_ / "missing" / "x.csv").c_str(), 0, 10), 0);
    EXPECT_EQ(OutputSampleData(nullptr, 0, 10), 0);
    EXPECT_EQ(OutputSampleData("/dev/full", 0, 10), 0);
}

// A null sample buffer is not a failure for the export: the header is written and 1 returned.
TEST_F(SampleFilesTest, CsvWithoutASampleBufferHasTheHeaderOnly) {
    gCapture.bigBufferLength = 65536;
    const std::string file = path("none.csv");
    EXPECT_EQ(OutputSampleData(file.c_str(), 0, 100), 1);
    EXPECT_EQ(readBytes(file), "Digital0-F, CH1, CH2\r\n");
}

// ---- DataFile ---------------------------------------------------------------

struct DataFileFields {
    // Eight fixed 20-byte fields; distinct() fills all 20 bytes, so they carry no terminating NUL.
    std::array<std::array<char, 20>, 8> texts{};
    std::uint8_t setting = 0;

    // Byte j of text i is 'A' + 3i + j, so texts[1] starts with 'D'. No two fields share a
    // starting byte, and no byte repeats within a field.
    static DataFileFields distinct() {
        DataFileFields f;
        for (std::size_t i = 0; i < 8; ++i) {
            for (std::size_t j = 0; j < 20; ++j) f.texts[i][j] = static_cast<char>('A' + i * 3 + j);
        }
        f.setting = 0xA5;
        return f;
    }
    // save and open pass the eight texts and the setting by pointer, in field order, with the path
    // last.
    std::int32_t save(const char* path) const {
        return SaveFileData(texts[0].data(), texts[1].data(), texts[2].data(), texts[3].data(),
                            texts[4].data(), texts[5].data(), texts[6].data(), texts[7].data(),
                            &setting, path);
    }
    std::int32_t open(const char* path) {
        return OpenFileData(texts[0].data(), texts[1].data(), texts[2].data(), texts[3].data(),
                            texts[4].data(), texts[5].data(), texts[6].data(), texts[7].data(),
                            &setting, path);
    }
    bool operator==(const DataFileFields&) const = default;
};

TEST_F(SampleFilesTest, DataFileRoundTripRestoresFieldsSamplesAndLength) {
    const auto words = pattern(65536, 10);
    useBuffer(words);
    const auto saved = DataFileFields::distinct();
    const std::string file = path("data.bin");
    ASSERT_EQ(saved.save(file.c_str()), 1);

    const std::string bytes = readBytes(file);
    // Layout: texts at 0..159 in 20-byte steps, the setting byte at 160, then words little-endian
    // from 161; 161 + 4 * 65536 bytes in all.
    ASSERT_EQ(bytes.size(), 161u + 4u * 65536u);
    EXPECT_EQ(bytes.substr(20, 20), std::string(saved.texts[1].data(), 20));
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[160]), 0xA5);
    EXPECT_EQ(le32At(bytes, 161), words[0]);
    EXPECT_EQ(le32At(bytes, bytes.size() - 4), words.back());

    useBuffer(65536, 0);
    DataFileFields opened;
    EXPECT_EQ(opened.open(file.c_str()), 65536);
    EXPECT_EQ(opened, saved);
    EXPECT_EQ(sampleBuffer(65536), words);
    EXPECT_EQ(gCapture.bigBufferLength, 65536u);
}

// open reads no more words than the current bigBufferLength and then sets that length to the count
// read: 600 of 1000 with a small buffer, and 1000 with room for 4000.
TEST_F(SampleFilesTest, OpenFileDataReadsAtMostBigBufferLengthAndShrinksToWhatItRead) {
    const auto words = pattern(1000, 11);
    useBuffer(words);
    const std::string file = path("data.bin");
    ASSERT_EQ(DataFileFields::distinct().save(file.c_str()), 1);

    useBuffer(600, 0);  // room for fewer than the file holds
    DataFileFields opened;
    EXPECT_EQ(opened.open(file.c_str()), 600);
    EXPECT_EQ(gCapture.bigBufferLength, 600u);
    EXPECT_EQ(sampleBuffer(600), std::vector<std::uint32_t>(words.begin(), words.begin() + 600));

    useBuffer(4000, 0);  // room for more
    EXPECT_EQ(opened.open(file.c_str()), 1000);
    EXPECT_EQ(gCapture.bigBufferLength, 1000u);
    EXPECT_EQ(sampleBuffer(1000), words);
}

class ShortDataFileTest : public FilesFixture, public ::testing::WithParamInterface<std::size_t> {};

// The file is cut to `length` bytes. Text i is expected only when all 20 of its bytes are present,
// the setting when byte 160 is, and only whole words count. For length 170, (170 - 161) / 4 = 2
// words, and the length becomes 2.
TEST_P(ShortDataFileTest, KeepsWhatTheFileDoesNotReach) {
    const std::size_t length = GetParam();
    const auto saved = DataFileFields::distinct();
    useBuffer(pattern(8, 12));
    const std::string full = path("full.bin");
    ASSERT_EQ(saved.save(full.c_str()), 1);
    const std::string cut = path("cut.bin");
    writeBytes(cut, readBytes(full).substr(0, length));

    useBuffer(8, 0);
    DataFileFields opened;
    // fill({'?'}) gives each text '?' then 19 zeros, which differs from every saved text.
    opened.texts.fill({'?'});
    opened.setting = 0x11;
    const auto before = opened;
    const std::int32_t got = opened.open(cut.c_str());
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(opened.texts[i], (i + 1) * 20 <= length ? saved.texts[i] : before.texts[i]) << i;
    }
    EXPECT_EQ(opened.setting, length > 160 ? saved.setting : before.setting);
    const std::int32_t whole = length > 161 ? static_cast<std::int32_t>((length - 161) / 4) : 0;
    EXPECT_EQ(got, whole);
    EXPECT_EQ(gCapture.bigBufferLength, static_cast<std::uint32_t>(whole));
}

// Lengths sit on the edges: 19/20 around the first text, 160/161 around the setting byte, and
// 164/165 around the first whole word.
INSTANTIATE_TEST_SUITE_P(Lengths, ShortDataFileTest,
                         ::testing::Values(0u, 19u, 20u, 100u, 160u, 161u, 164u, 165u, 170u));

// A failed save returns 0. A failed open must leave every field and bigBufferLength unchanged.
TEST_F(SampleFilesTest, DataFileFailures) {
    useBuffer(pattern(16, 13));
    auto fields = DataFileFields::distinct();
    EXPECT_EQ(fields.save((dir_ / "missing" / "x.bin").c_str()), 0);
    EXPECT_EQ(fields.save("/dev/full"), 0);

    const auto before = fields;
    EXPECT_EQ(fields.open(path("missing.bin").c_str()), 0);
    EXPECT_EQ(fields, before);
    EXPECT_EQ(gCapture.bigBufferLength, 16u);
}

}  // namespace
}  // namespace veltra::testing
