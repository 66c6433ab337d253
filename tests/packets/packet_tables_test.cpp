// LoadPackets and the lookups on packet files: hand-written files for the row
// rules, and files that the presenter itself writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "veltra.h"

namespace {

// The process id in the name keeps concurrent runs of this test binary from sharing files in the
// common temp directory.
std::string tempPath(const std::string& name) {
    return ::testing::TempDir() + "veltra_tables_" + std::to_string(::getpid()) + "_" + name;
}

std::string writeFile(const std::string& name, const std::string& bytes) {
    const std::string path = tempPath(name);
    // Binary mode writes "\r\n" and NUL bytes exactly as given, and operator<< on a std::string
    // writes its full length, so the embedded NULs of the EmbeddedNulBytes case reach the file.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// A cell as the lookups give it; nullopt when the lookup returns 0.
std::optional<std::string> label(int8_t table, int32_t row, int32_t pair) {
    // The buffer is prefilled so that a lookup that fails must leave it untouched: a failing call
    // that wrote anything is caught by the check below. Any return other than 1 counts as failure
    // and yields nullopt.
    char out[30000] = "untouched";
    if (LookupLabel(table, out, row, pair) != 1) {
        EXPECT_STREQ(out, "untouched");
        return std::nullopt;
    }
    return std::string(out);
}
// Same contract as label, for the value cell of the pair.
std::optional<std::string> value(int8_t table, int32_t row, int32_t pair) {
    char out[30000] = "untouched";
    if (LookupValue(table, out, row, pair) != 1) {
        EXPECT_STREQ(out, "untouched");
        return std::nullopt;
    }
    return std::string(out);
}

// One expected cell pair; "-" stands for an empty cell.
struct Pair {
    // Row and pair indices are passed to the lookups unchanged, negatives included; pair 0 holds
    // the packet's name and the number after it.
    int row;
    int pair;
    const char* label;
    const char* value;
};

struct TableCase {
    const char* name;
    std::string file;
    // The count LoadPackets must return for this file.
    int rows;
    std::vector<Pair> pairs;
};

// Maps "-" to nullopt so that an expected missing or empty cell compares equal to what label and
// value return on a failed lookup.
std::optional<std::string> expected(const char* text) {
    if (std::string(text) == "-") return std::nullopt;
    return std::string(text);
}

std::string manyRows(int rows) {
    std::string text;
    // Every row ends in a comma and no line end, so all rows sit on one line and only "EoP"
    // separates them; the line ends in the RowLimit case come only from what it appends.
    for (int r = 0; r < rows; ++r) text += "P," + std::to_string(r) + ",EoP, ,1,2,";
    return text;
}

std::string longPacket(int fields) {
    // With n fields the first row reads as pair 0 LONG/7, pairs 1 to n Fk/Vk, then EoP, then the
    // offsets 100/200; for n = 60 that puts EoP at pair 61 and the offsets at 62. The NEXT row
    // shows that the row after an overlong one is still parsed whole.
    std::string text = "LONG,7,";
    for (int f = 1; f <= fields; ++f)
        text += "F" + std::to_string(f) + ",V" + std::to_string(f) + ",";
    return text + "EoP, ,100,200\r\nNEXT,8,EoP, ,200,300\r\n";
}

class Tables : public ::testing::TestWithParam<TableCase> {
  protected:
    void TearDown() override {
        // Unloading all four tables after each case keeps rows loaded by one parameter from
        // showing through in the next; unloading an empty table is harmless and returns 1.
        for (int8_t t = 0; t < 4; ++t) UnLoadPackets(t);
    }
};

TEST_P(Tables, RowsAndCells) {
    const TableCase& c = GetParam();
    const std::string path = writeFile(std::string(c.name) + ".txt", c.file);
    // Every case loads into table 2, then checks both cells of each listed pair, so a label found
    // with a wrong value still fails.
    EXPECT_EQ(LoadPackets(2, path.c_str()), c.rows);
    for (const Pair& p : c.pairs) {
        SCOPED_TRACE("row " + std::to_string(p.row) + " pair " + std::to_string(p.pair));
        EXPECT_EQ(label(2, p.row, p.pair), expected(p.label));
        EXPECT_EQ(value(2, p.row, p.pair), expected(p.value));
    }
    std::remove(path.c_str());
}

// Worked example: the first line reads as pair 0 FRAME/1200, pair 1 CMD/A5, pair 2 LEN/3, pair 3
// EoP with no value (the blank after EoP is not returned as its value), pair 4 the offsets
// 310/352; pair 5 onward and negative pairs fail.
const std::string kThree =
    "FRAME,1200,CMD,A5,LEN,3,EoP, ,310,352\r\n"
    "FRAME,1300,CMD,5A,LEN,4,EoP, ,352,394\r\n"
    "FRAME,1400,CMD,01,LEN,5,EoP, ,394,436\r\n";

// The lambda turns each case's name into the test name, so names must be unique and made only of
// identifier characters.
INSTANTIATE_TEST_SUITE_P(
    Files, Tables,
    ::testing::Values(
        TableCase{"ThreeLines",
                  kThree,
                  3,
                  {{0, 0, "FRAME", "1200"},
                   {1, 1, "CMD", "5A"},
                   {2, 2, "LEN", "5"},
                   {2, 4, "394", "436"},
                   {3, 0, "-", "-"},
                   {-1, 0, "-", "-"}}},
        TableCase{"PairsOfARow",
                  kThree,
                  3,
                  {{0, 3, "EoP", "-"},
                   {0, 4, "310", "352"},
                   {0, 5, "-", "-"},
                   {0, 63, "-", "-"},
                   {0, 64, "-", "-"},
                   {0, 1000000, "-", "-"},
                   {0, -1, "-", "-"}}},
        TableCase{"LineFeedsOnly",
                  "A,1,X,2,EoP, ,0,9\nB,2,EoP, ,9,12\n",
                  2,
                  {{0, 1, "X", "2"}, {0, 3, "0", "9"}, {1, 0, "B", "2"}, {1, 2, "9", "12"}}},
        TableCase{"LastLineWithoutLineEnd",
                  "A,1,EoP, ,0,9\r\nB,2,EoP, ,9,12",
                  2,
                  {{1, 0, "B", "2"}, {1, 2, "9", "12"}}},
        // Rows follow "EoP", not line ends.
        TableCase{"RowsAcrossLines",
                  "A,1,X,\r\n2,EoP, ,0,9,B,2,EoP,\r\n ,9,12\r\n",
                  2,
                  {{0, 1, "X", "2"}, {0, 3, "0", "9"}, {1, 0, "B", "2"}, {1, 2, "9", "12"}}},
        TableCase{
            "NoEndOfPacket", "FRAME,1200,CMD,A5,LEN,3\r\nFRAME,1300\r\n", 0, {{0, 0, "-", "-"}}},
        TableCase{"PartialRowAtTheEnd", "A,1,EoP, ,0,9\r\nB,2,C,3\r\n", 1, {{1, 0, "-", "-"}}},
        TableCase{"EmptyFile", "", 0, {{0, 0, "-", "-"}}},
        // 2 line ends give room for 102 rows; the rest is not read.
        TableCase{"RowLimit",
                  manyRows(150) + "\r\n\r\n",
                  102,
                  {{101, 0, "P", "101"}, {102, 0, "-", "-"}}},
        TableCase{"DebugRow",
                  "Packet Debug, ,DATA,7E,EVENT *,01,EoP, ,1,10\r\n",
                  1,
                  {{0, 0, "Packet Debug", " "},
                   {0, 1, "DATA", "7E"},
                   {0, 2, "EVENT *", "01"},
                   {0, 3, "EoP", "-"},
                   {0, 4, "1", "10"}}},
        TableCase{"LiteralField",
                  "F,20,TYPE,01, ,Read frame,EoP, ,1,200\r\n",
                  1,
                  {{0, 2, " ", "Read frame"}, {0, 4, "1", "200"}}},
        // An empty value keeps its cell: the later pairs stay in place.
        TableCase{"EmptyValueKeepsItsPair",
                  "P,5,A,,B,7,EoP, ,1,2\r\nQ,6,EoP, ,2,3\r\n",
                  2,
                  {{0, 1, "A", "-"},
                   {0, 2, "B", "7"},
                   {0, 3, "EoP", "-"},
                   {0, 4, "1", "2"},
                   {1, 0, "Q", "6"}}},
        TableCase{"EmptyValuesInARow",
                  "P,5,A,,B,,C,1,EoP, ,1,2\r\n",
                  1,
                  {{0, 1, "A", "-"}, {0, 2, "B", "-"}, {0, 3, "C", "1"}, {0, 4, "EoP", "-"}}},
        // 61 fields and more: the fields past the 60th are dropped, the end
        // of the row and the next row stay whole, nothing is written beyond
        // the row's 128 cells.
        TableCase{"SixtyFieldsFit",
                  longPacket(60),
                  2,
                  {{0, 60, "F60", "V60"},
                   {0, 61, "EoP", "-"},
                   {0, 62, "100", "200"},
                   {0, 63, "-", "-"},
                   {1, 0, "NEXT", "8"}}},
        TableCase{"LongRowDropsFields",
                  longPacket(200),
                  2,
                  {{0, 60, "F60", "V60"},
                   {0, 61, "EoP", "-"},
                   {0, 62, "100", "200"},
                   {0, 63, "-", "-"},
                   {0, 64, "-", "-"},
                   {1, 0, "NEXT", "8"},
                   {1, 2, "200", "300"}}},
        // A field cut short by a NUL byte keeps its text up to it; one that
        // begins with it is an empty cell.
        TableCase{"EmbeddedNulBytes",
                  std::string("A,1\0x,\0y,2,EoP, ,0,9\r\n", 21),
                  1,
                  {{0, 0, "A", "1"}, {0, 1, "-", "2"}, {0, 3, "0", "9"}}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(TablesRefuse, TableNumbersOutsideZeroToThree) {
    const std::string path = writeFile("refuse.txt", kThree);
    char out[64] = "untouched";
    // Tables exist only for numbers 0 to 3; every call with another number, UnLoadPackets
    // included, returns 0. Since out is shared by all iterations, the single check after the loop
    // proves no lookup wrote to it.
    for (int8_t t : {int8_t{-1}, int8_t{4}, int8_t{127}, int8_t{-128}}) {
        EXPECT_EQ(LoadPackets(t, path.c_str()), 0);
        EXPECT_EQ(LookupLabel(t, out, 0, 0), 0);
        EXPECT_EQ(LookupValue(t, out, 0, 0), 0);
        EXPECT_EQ(UnLoadPackets(t), 0);
    }
    EXPECT_STREQ(out, "untouched");
    std::remove(path.c_str());
}

TEST(TablesLifecycle, MissingFileUnloadAndReload) {
    char out[64] = "";
    // A missing file, like a null path, loads no rows and leaves table 0 empty, yet unloading it
    // still reports 1, even twice in a row.
    EXPECT_EQ(LoadPackets(0, tempPath("does_not_exist.txt").c_str()), 0);
    EXPECT_EQ(LookupLabel(0, out, 0, 0), 0);
    EXPECT_EQ(LoadPackets(0, nullptr), 0);
    EXPECT_EQ(UnLoadPackets(0), 1);
    EXPECT_EQ(UnLoadPackets(0), 1);  // an empty table

    const std::string three = writeFile("three.txt", kThree);
    const std::string one = writeFile("one.txt", "B,2,EoP, ,9,12\r\n");
    // Tables 0 and 1 are loaded from different files so that row counts and labels can tell them
    // apart below.
    ASSERT_EQ(LoadPackets(0, three.c_str()), 3);
    ASSERT_EQ(LoadPackets(1, one.c_str()), 1);
    // The tables are independent.
    EXPECT_EQ(label(0, 2, 0), "FRAME");
    EXPECT_EQ(label(1, 0, 0), "B");
    EXPECT_EQ(label(1, 1, 0), std::nullopt);
    // Loading again replaces the table's rows.
    ASSERT_EQ(LoadPackets(0, one.c_str()), 1);
    EXPECT_EQ(label(0, 1, 0), std::nullopt);
    EXPECT_EQ(UnLoadPackets(0), 1);
    EXPECT_EQ(label(0, 0, 0), std::nullopt);
    EXPECT_EQ(label(1, 0, 0), "B");
    UnLoadPackets(1);
    std::remove(three.c_str());
    std::remove(one.c_str());
}

// The presenter's own packet files load with every label beside its value.

TEST(TablesOnPresenterFiles, FlagFramesWithDebugRows) {
    // The golden file has 12 rows. Row 0 is a debug row with EoP at pair 6 and its offsets at pair
    // 7. Row 2 is a frame with a literal field whose label is a single blank at pair 4.
    const std::string path = std::string(PRESENTER_DATA_DIR) + "/cases/flags.golden";
    ASSERT_EQ(LoadPackets(3, path.c_str()), 12);
    EXPECT_EQ(label(3, 0, 0), "Packet Debug");
    EXPECT_EQ(label(3, 0, 6), "EoP");
    EXPECT_EQ(value(3, 0, 7), "10");
    EXPECT_EQ(label(3, 2, 0), "FRAME");
    EXPECT_EQ(value(3, 2, 0), "20");
    EXPECT_EQ(label(3, 2, 2), "CMD");
    EXPECT_EQ(value(3, 2, 2), "Write_Data");
    EXPECT_EQ(label(3, 2, 4), " ");
    EXPECT_EQ(value(3, 2, 4), "Read frame");
    EXPECT_EQ(label(3, 2, 5), "EoP");
    EXPECT_EQ(label(3, 2, 6), "1");
    EXPECT_EQ(value(3, 2, 6), "200");
    UnLoadPackets(3);
}

TEST(TablesOnPresenterFiles, FieldWithoutBaseKeepsLaterPairs) {
    // LEN has no base ("X" names none), so the presenter prints an empty
    // value for it.
    const std::string protocol = writeFile("nobase.pro",
                                           "[PROTOCOL]\nNAME = FRAME\n[FIELDS]\nFIELDS\n"
                                           "CMD.8.H LEN.4.X X.4.D\n");
    const std::string packets = tempPath("nobase_packets.txt");
    char error[2000] = "";
    testing::internal::CaptureStdout();  // the presenter's trace
    // Standard output is captured around every presenter call. The trace is read back before the
    // assert below, so capture ends even when starting fails, and it is then printed with the
    // error text.
    const int32_t started = InitializePacketPresenter(protocol.c_str(), packets.c_str(), error);
    // The presenter is fed and closed only when it started; on failure the assert below reports
    // why.
    if (started) {
        SendDataStream(0, 1200, 0xA5, 8, 1, 0, 310);
        SendDataStream(0, 1210, 0x37, 8, 1, 0, 330);
        ClosePacketPresenter();
    }
    const std::string trace = testing::internal::GetCapturedStdout();
    ASSERT_EQ(started, 1) << error << "\n" << trace;

    std::ifstream in(packets, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    // The raw bytes are checked first: an empty value between two commas keeps X as the next
    // label, which the table lookups below then rely on.
    ASSERT_NE(bytes.str().find("LEN,,X,"), std::string::npos) << bytes.str();

    // At least one row must load; only row 0 is inspected.
    ASSERT_GE(LoadPackets(0, packets.c_str()), 1);
    EXPECT_EQ(label(0, 0, 0), "FRAME");
    EXPECT_EQ(label(0, 0, 1), "CMD");
    EXPECT_EQ(value(0, 0, 1), "A5");
    EXPECT_EQ(label(0, 0, 2), "LEN");
    // LEN's empty value makes the lookup fail, while X keeps pair 3 and its value, so the pairs
    // after the empty one are not shifted.
    EXPECT_EQ(value(0, 0, 2), std::nullopt);
    EXPECT_EQ(label(0, 0, 3), "X");
    EXPECT_EQ(value(0, 0, 3), "7");
    EXPECT_EQ(label(0, 0, 4), "EoP");
    UnLoadPackets(0);
    std::remove(protocol.c_str());
    std::remove(packets.c_str());
}

}  // namespace
