// Packet tables: packet files loaded for lookup by row and pair.
//
// A table keeps the file's text and cuts it in place; each cell points into
// that text. Cells are kept row after row in one array with the start of each
// row beside it, so a table needs memory for the cells that exist, not for
// the full 128 of every row.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "files/file_io.h"
#include "veltra.h"

namespace veltra::packets {
namespace {

constexpr int kTables = 4;
constexpr std::size_t kRowCells = 128;
// Cells a row may give to its name, first sample and fields: "EoP", its
// empty value, the two text offsets and the empty pair after them take the
// last five cells and must stay, so fields beyond the 61st are dropped.
constexpr std::size_t kFieldCells = kRowCells - 6;
constexpr std::size_t kExtraRows = 100;
// The largest packet file that is loaded: the text with the 1,000 bytes of
// room beside it must stay within a signed 32-bit length, as must the row
// count. Larger files are refused whole.
constexpr std::uint64_t kMaxPacketFile = 0x7FFFFFFF - 1000;

struct PacketTable {
    std::vector<char> text;
    std::vector<const char*> cells;        // nullptr: an empty cell
    std::vector<std::size_t> rowStart{0};  // rowStart[r] .. rowStart[r + 1]: row r
    std::int32_t rows = 0;
};

PacketTable gTables[kTables];

bool validTable(std::int8_t table) {
    return table >= 0 && table < kTables;
}

// Splits a packet file into fields in place. Fields end at a comma or a line
// end (CR or LF). An empty field before a comma is a field of its own (an
// empty value), so labels and values keep their pairs; empty fields before a
// line end (the line end itself, blank lines) are no fields.
class FieldSplitter {
  public:
    FieldSplitter(char* text, std::size_t length) : p_(text), end_(text + length) {}

    // False at the end of the text; else *field is the field's text, or
    // nullptr for an empty field.
    bool next(const char** field) {
        for (;;) {
            if (p_ == end_) return false;
            char* start = p_;
            while (p_ != end_ && *p_ != ',' && *p_ != '\r' && *p_ != '\n') ++p_;
            const bool atComma = p_ != end_ && *p_ == ',';
            // A field that begins with a NUL byte has no text to hand out.
            const bool empty = p_ == start || *start == '\0';
            if (p_ != end_) *p_++ = '\0';
            if (atComma || !empty) {
                *field = empty ? nullptr : start;
                return true;
            }
        }
    }

  private:
    char* p_;
    char* end_;
};

// Reads the whole of a regular file of at most kMaxPacketFile bytes. The
// file's size is taken first and no more than that is read, so neither a
// device that never ends nor a file that grows meanwhile can grow the table.
bool readWholeFile(const char* path, std::vector<char>& text) {
    files::File f(path, files::File::RegularOnly{});
    if (!f) return false;
    const auto size = files::regularFileSize(f.get());
    if (!size || *size > kMaxPacketFile) return false;
    // Room for the terminating NUL from the start: adding it to a full
    // vector would copy the whole text once more.
    text.reserve(static_cast<std::size_t>(*size) + 1);
    text.resize(static_cast<std::size_t>(*size));
    const std::size_t n = text.empty() ? 0 : std::fread(text.data(), 1, text.size(), f.get());
    text.resize(n);
    return !std::ferror(f.get());
}

void fillRows(PacketTable& t, std::size_t length) {
    std::size_t lineEnds = 0;
    for (std::size_t i = 0; i < length; ++i) lineEnds += t.text[i] == '\n';
    const std::size_t rowLimit = lineEnds + kExtraRows;

    // After "EoP": 1 drops the blank field, 2 and 3 take the two offsets.
    int afterEnd = 0;
    std::size_t rowCells = 0;
    FieldSplitter fields(t.text.data(), length);
    const char* field = nullptr;
    while (static_cast<std::size_t>(t.rows) < rowLimit && fields.next(&field)) {
        if (afterEnd == 0) {
            if (field && std::strcmp(field, "EoP") == 0) {
                t.cells.push_back(field);
                t.cells.push_back(nullptr);
                afterEnd = 1;
            } else if (rowCells < kFieldCells) {
                t.cells.push_back(field);
                ++rowCells;
            }
        } else if (afterEnd == 1) {
            afterEnd = 2;
        } else {
            t.cells.push_back(field);
            if (afterEnd++ == 3) {
                t.rowStart.push_back(t.cells.size());
                ++t.rows;
                afterEnd = 0;
                rowCells = 0;
            }
        }
    }
    // A partial row after the last "EoP" is not a row.
    t.cells.resize(t.rowStart.back());
}

std::int32_t lookup(std::int8_t table, char* out, std::int32_t row, std::int32_t pair,
                    std::size_t side) {
    if (!validTable(table) || !out || row < 0 || pair < 0) return 0;
    const PacketTable& t = gTables[table];
    if (row >= t.rows) return 0;
    const std::size_t cell = 2 * static_cast<std::size_t>(pair) + side;
    const std::size_t first = t.rowStart[static_cast<std::size_t>(row)];
    if (cell >= t.rowStart[static_cast<std::size_t>(row) + 1] - first) return 0;
    const char* text = t.cells[first + cell];
    if (!text) return 0;
    std::strcpy(out, text);
    return 1;
}

}  // namespace
}  // namespace veltra::packets

using namespace veltra::packets;

extern "C" {

VELTRA_API int32_t LoadPackets(int8_t table, const char* path) {
    if (!validTable(table)) return 0;
    PacketTable& t = gTables[table];
    t = PacketTable{};
    try {
        if (!readWholeFile(path, t.text)) {
            t = PacketTable{};
            return 0;
        }
        const std::size_t length = t.text.size();
        t.text.push_back('\0');
        fillRows(t, length);
    } catch (const std::bad_alloc&) {
        // A file too large for the memory at hand is one that cannot be read.
        t = PacketTable{};
        return 0;
    }
    return t.rows;
}

VELTRA_API int32_t LookupLabel(int8_t table, char* out, int32_t row, int32_t pair) {
    return lookup(table, out, row, pair, 0);
}

VELTRA_API int32_t LookupValue(int8_t table, char* out, int32_t row, int32_t pair) {
    return lookup(table, out, row, pair, 1);
}

VELTRA_API int32_t UnLoadPackets(int8_t table) {
    if (!validTable(table)) return 0;
    gTables[table] = PacketTable{};
    return 1;
}

}  // extern "C"
