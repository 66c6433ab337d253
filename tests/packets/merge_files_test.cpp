// CombineAndSort and CombineAndSortPP on hand-written inputs, and their keys.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../common/text_file.h"
#include "packets/merge_keys.h"
#include "veltra.h"

namespace {

namespace fs = std::filesystem;
using veltra::test::lfText;
using veltra::test::readFile;

// A folder of its own for each test; the prefix names files in it.
class MergeFolder : public ::testing::Test {
  protected:
    // Builds one folder per test from the pid and the test's name. A parameterised name such as
    // "MergedText/ByTime" has its '/' turned into '_' so the folder stays one level deep. The
    // prefix "run_" makes each input name, e.g. prefix + "out0.txt", a file inside that folder.
    void SetUp() override {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name)
            if (c == '/') c = '_';
        dir = fs::path(::testing::TempDir()) /
              ("veltra_merge_" + std::to_string(::getpid()) + "_" + name);
        // Clears whatever an earlier run with the same pid and name left, so stale out<n>.txt
        // files cannot enter the merge.
        fs::remove_all(dir);
        fs::create_directories(dir);
        prefix = (dir / "run_").string();
    }
    void TearDown() override { fs::remove_all(dir); }

    // Writes in binary so CR LF and lone CR reach the merge exactly as given. The temporary stream
    // closes at the end of the statement, so the bytes are on disk before the merge reads them. In
    // a folder that does not exist the open fails and nothing is written.
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(prefix + name, std::ios::binary) << bytes;
    }
    // The merge functions take the prefix as unsigned bytes; the pointer stays valid only while
    // `prefix` is unchanged.
    const std::uint8_t* prefixText() const {
        return reinterpret_cast<const std::uint8_t*>(prefix.c_str());
    }

    fs::path dir;
    std::string prefix;
};

struct MergeCase {
    const char* name;
    bool packets;  // CombineAndSortPP, else CombineAndSort
    // Input number to file text: the number picks out<n>.txt or testout<n>.txt, and the map's
    // order has no bearing on the merge.
    std::map<int, std::string> inputs;
    // Compared after lfText, so each case states its lines with LF whatever line ends the merge
    // writes.
    std::string merged;  // with LF line ends
};

class Merge : public MergeFolder, public ::testing::WithParamInterface<MergeCase> {};

TEST_P(Merge, MergedText) {
    const MergeCase& c = GetParam();
    const std::string stem = c.packets ? "testout" : "out";
    for (const auto& [n, text] : c.inputs) write(stem + std::to_string(n) + ".txt", text);
    // Both functions return 0 in every test shown, refused prefixes included, so the test relies
    // on the output file, not on this value.
    EXPECT_EQ(c.packets ? CombineAndSortPP(prefixText()) : CombineAndSort(prefixText()), 0);
    const fs::path output = prefix + stem + ".txt";
    // Fatal, so a missing output stops the test before it is read.
    ASSERT_TRUE(fs::exists(output));
    EXPECT_EQ(lfText(readFile(output)), c.merged);
}

// The head "  3.0us, LONG, " is 15 characters, so the line is exactly `length` characters without
// its line end. For 25000 that is 24985 fill characters; `length` must be at least 15.
std::string longLine(char fill, std::size_t length) {
    return "  3.0us, LONG, " + std::string(length - 15, fill);
}

// Decoder files: each line is keyed by the time at its start (see TimeKey below), inputs come with
// CR LF, and equal keys keep input-number order.
INSTANTIATE_TEST_SUITE_P(
    DecoderFiles, Merge,
    ::testing::Values(
        MergeCase{"ByTime",
                  false,
                  {{0, "  1.5us, A, 1\r\n  3.0us, A, 3\r\n"}, {1, "  2.0us, B, 2\r\n"}},
                  "  1.5us, A, 1\n  2.0us, B, 2\n  3.0us, A, 3\n"},
        MergeCase{"NanosecondsBeforeMicroseconds",
                  false,
                  {{0, "  1.0us, A\r\n"}, {1, "999.0ns, B\r\n"}},
                  "999.0ns, B\n  1.0us, A\n"},
        MergeCase{"AllUnits",
                  false,
                  {{0, "  1.0000000s , A\r\n"},
                   {1, "999.9999ms, B\r\n"},
                   {2, "999.9us, C\r\n"},
                   {3, "  0.0ns, D\r\n"}},
                  "  0.0ns, D\n999.9us, C\n999.9999ms, B\n  1.0000000s , A\n"},
        MergeCase{"EqualTimesByInput",
                  false,
                  {{5, "  2.0us, FIVE\r\n"}, {2, "  2.0us, TWO\r\n"}},
                  "  2.0us, TWO\n  2.0us, FIVE\n"},
        // 1e-7 s apart at 12 s: equal in single precision, not in double.
        MergeCase{"SecondScaleTimesApart",
                  false,
                  {{0, " 12.3456782s , LATER\r\n"}, {1, " 12.3456781s , EARLIER\r\n"}},
                  " 12.3456781s , EARLIER\n 12.3456782s , LATER\n"},
        MergeCase{"NegativeTimeFirst",
                  false,
                  {{0, "  0.0ns, TRIGGER\r\n"}, {1, "-100.0us, BEFORE\r\n"}},
                  "-100.0us, BEFORE\n  0.0ns, TRIGGER\n"},
        MergeCase{"LastLineWithoutLineEnd",
                  false,
                  {{0, "  1.0us, A\r\n  4.0us, A"}, {1, "  2.0us, B"}},
                  "  1.0us, A\n  2.0us, B\n  4.0us, A\n"},
        MergeCase{"LineFeedsAndLoneCarriageReturns",
                  false,
                  {{0, "  1.0us, A\n  3.0us, A\rX\n"}, {1, "  2.0us, B\r\n"}},
                  "  1.0us, A\n  2.0us, B\n  3.0us, A\rX\n"},
        // A line without a time (a header, a relative time, an empty line)
        // goes at once.
        MergeCase{"LinesWithoutTimeGoFirst",
                  false,
                  {{0, "  5.0us, A\r\n"}, {1, "CAN\r\n+  0.0ns, R\r\n\r\n  6.0us, B\r\n"}},
                  "CAN\n+  0.0ns, R\n\n  5.0us, A\n  6.0us, B\n"},
        MergeCase{"FirstAndLastInputOnly",
                  false,
                  {{15, "  1.0us, P\r\n"}, {0, "  2.0us, Q\r\n"}},
                  "  1.0us, P\n  2.0us, Q\n"},
        MergeCase{"NoInputs", false, {}, ""},
        MergeCase{"EmptyInputs", false, {{0, ""}, {3, ""}}, ""},
        // Long lines are merged whole.
        MergeCase{
            "LongLineKeptWhole",
            false,
            {{0, longLine('x', 25000) + "\r\n  7.0us, A\r\n"}, {1, "  1.0us, B\r\n  5.0us, B\r\n"}},
            "  1.0us, B\n" + longLine('x', 25000) + "\n  5.0us, B\n  7.0us, A\n"}),
    [](const auto& p) { return std::string(p.param.name); });

// Packet files: each row is keyed as an unsigned 32-bit sample index (see SampleKey below), so
// "-5" reads as 4294967291 and sorts after 4000000000, and debug rows key 0.
INSTANTIATE_TEST_SUITE_P(
    PacketFiles, Merge,
    ::testing::Values(
        MergeCase{"BySampleIndex",
                  true,
                  {{0, "I2C,500,B,01,EoP, ,0,10\r\n"}, {1, "CAN,20,B,02,EoP, ,0,12\r\n"}},
                  "CAN,20,B,02,EoP, ,0,12\nI2C,500,B,01,EoP, ,0,10\n"},
        MergeCase{"DebugRowsFirst",
                  true,
                  {{0, "P,5,EoP, ,0,1\r\n"}, {1, "Packet Debug, ,DATA,7E,EoP, ,1,10\r\n"}},
                  "Packet Debug, ,DATA,7E,EoP, ,1,10\nP,5,EoP, ,0,1\n"},
        MergeCase{"EqualIndicesByInput",
                  true,
                  {{7, "SEVEN,9,EoP, ,0,1\r\n"}, {3, "THREE,9,EoP, ,0,1\r\n"}},
                  "THREE,9,EoP, ,0,1\nSEVEN,9,EoP, ,0,1\n"},
        // -5 stands for 2^32 - 5.
        MergeCase{"NegativeIndexIsLarge",
                  true,
                  {{0, "P,-5,EoP, ,0,1\r\n"}, {1, "Q,4000000000,EoP, ,0,1\r\n"}},
                  "Q,4000000000,EoP, ,0,1\nP,-5,EoP, ,0,1\n"},
        MergeCase{"EmptyFieldsDoNotCount",
                  true,
                  {{0, "P,,30,EoP, ,0,1\r\n"}, {1, "Q,20,EoP, ,0,1\r\n"}},
                  "Q,20,EoP, ,0,1\nP,,30,EoP, ,0,1\n"},
        MergeCase{
            "LongPacketKeptWhole",
            true,
            {{0, "P,30," + std::string(30000, 'v') + ",EoP, ,0,1\r\n"}, {1, "Q,20\r\nQ,40\r\n"}},
            "Q,20\nP,30," + std::string(30000, 'v') + ",EoP, ,0,1\nQ,40\n"}),
    [](const auto& p) { return std::string(p.param.name); });

// Lines are kept whole up to the bound, their line end included; a longer
// one arrives in pieces of the bound, each written as a line of its own, and
// the pieces (no time at their start) follow each other at once.
TEST_F(MergeFolder, LongLinesWholeUpToTheBoundThenInPieces) {
    using veltra::packets::kMaxMergeLine;
    // The head is 11 characters, so the line is kMaxMergeLine - 2 long and CR LF brings it to the
    // bound. With a bound of 100 that is 11 + 87 + 2.
    const std::string whole =
        "  1.0us, A," + std::string(kMaxMergeLine - 13, 'w');  // with CR LF: the bound
    // This one is 11 + kMaxMergeLine characters, so even without its line end it passes the bound
    // and must arrive in two pieces.
    const std::string longer = "  3.0us, C," + std::string(kMaxMergeLine, 'x');
    write("out0.txt", whole + "\r\n" + longer + "\r\n");
    write("out1.txt", "  2.0us, B\r\n  4.0us, D\r\n");
    CombineAndSort(prefixText());
    const std::string merged = lfText(readFile(prefix + "out.txt"));
    // The first piece still starts with "  3.0us" and sorts after B at 2.0 us. The second holds
    // the last 11 'x' characters, has no time, and so is written at once after the first, before
    // D.
    const std::string expected = whole + "\n  2.0us, B\n" + longer.substr(0, kMaxMergeLine) + "\n" +
                                 longer.substr(kMaxMergeLine) + "\n  4.0us, D\n";
    // EXPECT_TRUE with the sizes keeps a failure from printing two strings of the bound's length.
    EXPECT_TRUE(merged == expected)
        << "merged " << merged.size() << " bytes, expected " << expected.size();
}

// CombineAndSortPP reads testout<n>.txt only and copies the row's bytes, CR LF included; it
// creates no out.txt.
TEST_F(MergeFolder, PacketMergeIgnoresDecoderFiles) {
    write("out0.txt", "  1.0us, A\r\n");
    write("testout1.txt", "P,1,EoP, ,0,1\r\n");
    CombineAndSortPP(prefixText());
    EXPECT_EQ(readFile(prefix + "testout.txt"), "P,1,EoP, ,0,1\r\n");
    EXPECT_FALSE(fs::exists(prefix + "out.txt"));
}

// An existing output is replaced, not appended to.
TEST_F(MergeFolder, TruncatesTheOutput) {
    write("out.txt", "old text that must go\r\n");
    write("out0.txt", "  1.0us, A\r\n");
    CombineAndSort(prefixText());
    EXPECT_EQ(readFile(prefix + "out.txt"), "  1.0us, A\r\n");
}

// Pads the prefix to 2034 characters; with "testout15.txt" (13) and the terminator it reaches
// 2048. This needs the temp folder's prefix to be shorter than 2034.
TEST_F(MergeFolder, PrefixTooLongIsRefused) {
    // The prefix, the longest name and the terminator fill 2,048 characters
    // at most.
    std::string fits = prefix + std::string(2034 - prefix.size(), 'p');
    ASSERT_EQ(fits.size() + std::string("testout15.txt").size() + 1, 2048u);
    EXPECT_EQ(CombineAndSortPP(reinterpret_cast<const std::uint8_t*>(fits.c_str())), 0);
    const std::string tooLong = fits + "p";
    EXPECT_EQ(CombineAndSortPP(reinterpret_cast<const std::uint8_t*>(tooLong.c_str())), 0);
    const std::string longer(100000, 'q');
    EXPECT_EQ(CombineAndSort(reinterpret_cast<const std::uint8_t*>(longer.c_str())), 0);
    // A null prefix is refused too, with the same 0.
    EXPECT_EQ(CombineAndSort(nullptr), 0);
    EXPECT_EQ(CombineAndSortPP(nullptr), 0);
    // Nothing was created in the folder (the names that fit exceed the
    // file-name limit of the file system, so nothing could be).
    EXPECT_TRUE(fs::is_empty(dir));
}

// The write fails because "missing" does not exist, so the folder stays empty. The prefix then
// points the output into that absent folder.
TEST_F(MergeFolder, OutputThatCannotBeCreated) {
    write("missing/out0.txt", "");  // the folder does not exist
    const std::string bad = prefix + "missing/";
    EXPECT_EQ(CombineAndSort(reinterpret_cast<const std::uint8_t*>(bad.c_str())), 0);
    EXPECT_TRUE(fs::is_empty(dir));
}

// Sixteen inputs (some missing) of seeded random lines, each input in key
// order, with many equal keys across inputs: the merge is the stable sort by
// (key, input).
class MergeRandom : public MergeFolder, public ::testing::WithParamInterface<unsigned> {};

// A time text that stands exactly for ns nanoseconds (ns below 1,000 or a
// multiple of 100), in the unit that the decoders choose by magnitude.
std::string timeText(std::int64_t ns) {
    // The unit follows the magnitude: below 1 us in ns, below 1 ms in us, below 1 s in ms with
    // four decimals, otherwise in s with seven decimals and a space before the comma. At those
    // precisions 100 ns prints exactly. Example: 1500 gives 1.5e-6 s, so "%5.1f" of 1.5 gives "
    // 1.5us,".
    char text[64];
    const double t = static_cast<double>(ns) * 1e-9;
    const double m = std::fabs(t);
    if (m < 1e-6)
        std::snprintf(text, sizeof text, "%5.1fns,", t * 1e9);
    else if (m < 1e-3)
        std::snprintf(text, sizeof text, "%5.1fus,", t * 1e6);
    else if (m < 1)
        std::snprintf(text, sizeof text, "%8.4fms,", t * 1e3);
    else
        std::snprintf(text, sizeof text, "%11.7fs ,", t);
    return text;
}

// A quarter of the sixteen inputs, where rng() % 4 == 0, are left out. Both files of each
// remaining input are written from the same draws, so both merges see the same input numbers.
TEST_P(MergeRandom, StableByKeyThenInput) {
    std::mt19937 rng(GetParam());
    struct Line {
        // Holds nanoseconds for decoder lines and the unsigned sample for packet rows.
        std::int64_t key;
        int input;
        int index;
        std::string text;
    };
    std::vector<Line> timed, indexed;
    for (int input = 0; input < 16; ++input) {
        if (rng() % 4 == 0) continue;  // missing
        std::string times, packets;
        // Starts between -3 s and about -2.9999 s, on 100 ns steps, so the seconds unit with a
        // minus sign comes first.
        std::int64_t ns = -3'000'000'000 + static_cast<std::int64_t>(rng() % 1000) * 100;
        std::uint32_t sample = rng() % 50;
        // 0 to 39 lines; a count of 0 leaves an empty input file.
        const int count = static_cast<int>(rng() % 40);
        for (int j = 0; j < count; ++j) {
            // Steps across every unit, often 0 (equal keys).
            static const std::int64_t kSteps[] = {0, 0, 100, 900, 100'000, 3'000'000, 400'000'000};
            ns += kSteps[rng() % 7];
            // Near zero the time prints in ns. Adding a residue of 0 to 9 ns there gives ns texts
            // with a non-zero last digit, still exact as printed.
            if (ns > -1000 && ns < 1000)
                ns = (ns / 100) * 100 + static_cast<std::int64_t>(rng() % 10);
            const std::string t =
                timeText(ns) + " BUS" + std::to_string(input) + ", " + std::to_string(j);
            times += t + "\r\n";
            timed.push_back({ns, input, j, t});

            // At most 40 steps of 60,000,000 stay below 2^32 and pass 2^31
            // (printed negative) in many inputs.
            sample += static_cast<std::uint32_t>(rng() % 3) * (rng() % 2 ? 1u : 60'000'000u);
            // The int32 cast prints samples of 2^31 and above as negative numbers. ParseSampleKey
            // reads these back as the unsigned value, so the key stays `sample`.
            const std::string p = "P" + std::to_string(input) + "," +
                                  std::to_string(static_cast<std::int32_t>(sample)) + ",N," +
                                  std::to_string(j) + ",EoP, ,0,1";
            packets += p + "\r\n";
            indexed.push_back({sample, input, j, p});
        }
        write("out" + std::to_string(input) + ".txt", times);
        write("testout" + std::to_string(input) + ".txt", packets);
    }
    // The reference merge: a stable sort by key, then input number. Equal keys within one input
    // keep their order of generation, j.
    auto expected = [](std::vector<Line> lines) {
        std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
            return a.key != b.key ? a.key < b.key : a.input < b.input;
        });
        std::string text;
        for (const Line& l : lines) text += l.text + "\n";
        return text;
    };
    // Both merges read the same folder, each taking only its own family of files.
    CombineAndSort(prefixText());
    CombineAndSortPP(prefixText());
    EXPECT_EQ(lfText(readFile(prefix + "out.txt")), expected(timed));
    EXPECT_EQ(lfText(readFile(prefix + "testout.txt")), expected(indexed));
}

INSTANTIATE_TEST_SUITE_P(Seeds, MergeRandom, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u));

struct TimeKeyCase {
    const char* line;
    // Nanoseconds, or kAtOnce for a line that carries no absolute time.
    double key;
};

TEST(MergeKeys, TimeKey) {
    // Minus infinity compares below every finite time, so such a line is never held back behind a
    // timed one.
    constexpr double kAtOnce = -std::numeric_limits<double>::infinity();
    const TimeKeyCase cases[] = {
        {"  1.5us, BUS, ", 1500.0},
        {"999.0ns, ", 999.0},
        {"  1.0000000s , ", 1e9},
        {"  2.5000ms, ", 2.5e6},
        {"-100.0us, ", -100000.0},
        {"\t 3.0ns", 3.0},
        {"+  0.0ns, ", kAtOnce},              // relative time
        {"", kAtOnce},                        // empty line
        {"CAN", kAtOnce},                     // no number
        {"12345678901234567890 s", kAtOnce},  // unit letter past 20 characters
        {"  7.0, label", kAtOnce},            // no unit letter
        {"inf us", kAtOnce},
        {"nan us", kAtOnce},
        {"  1.0US", kAtOnce},  // lower case only
        {"1e3ns", 1000.0},
    };
    for (const TimeKeyCase& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(veltra::packets::ParseTimeKey(c.line, std::strlen(c.line)), c.key);
    }
}

struct SampleKeyCase {
    const char* line;
    std::uint32_t key;
};

// The cases show that empty fields are skipped and the key comes from the field after the first
// non-empty one. Leading spaces and a sign are taken and trailing text is ignored, and a field
// without digits, or no such field at all, gives 0.
TEST(MergeKeys, SampleKey) {
    const SampleKeyCase cases[] = {
        {"FRAME,1200,CMD,A5,EoP, ,310,352", 1200},
        {"FRAME, 77x,EoP", 77},
        {"FRAME,+9,EoP", 9},
        {"FRAME,-1,EoP", 0xFFFFFFFFu},
        {"FRAME,-2147483648,EoP", 0x80000000u},
        {"Packet Debug, ,DATA,7E", 0},
        {",,,FRAME,,,55,", 55},
        {"FRAME", 0},
        {"", 0},
        {"FRAME,abc", 0},
    };
    // Kept across all cases, so no case may depend on what the previous call left in it.
    std::string scratch;
    for (const SampleKeyCase& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(veltra::packets::ParseSampleKey(c.line, std::strlen(c.line), scratch), c.key);
    }
}

}  // namespace
