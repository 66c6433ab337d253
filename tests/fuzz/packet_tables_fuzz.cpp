// Packet files from outside: LoadPackets cuts any bytes into rows of at most
// 128 cells, loads at most (LF count + 100) rows, and every lookup returns a
// whole field of the file or nothing.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_file.h"
#include "veltra.h"

using veltra::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static veltra::fuzz::InputFile file;
    const char* path = file.fill(data, size);
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto lineEnds = static_cast<std::int32_t>(std::count(bytes.begin(), bytes.end(), '\n'));

    const std::int32_t rows = LoadPackets(0, path);
    require(rows >= 0 && rows <= lineEnds + 100);
    require(rows <= static_cast<std::int32_t>(size / 7));  // a row takes "EoP,,,," at least

    // One more byte than the longest field, and a guard after it; the bytes
    // a lookup wrote are filled again after each check.
    std::string out(size + 2, '\x7F');
    for (std::int32_t row = -1; row <= rows; ++row) {
        bool sawEnd = false;
        for (std::int32_t pair = -1; pair <= 65; ++pair) {
            for (int side = 0; side < 2; ++side) {
                const std::int32_t found = side == 0 ? LookupLabel(0, out.data(), row, pair)
                                                     : LookupValue(0, out.data(), row, pair);
                if (!found) {
                    require(out[0] == '\x7F');
                    continue;
                }
                require(row >= 0 && row < rows && pair >= 0 && pair < 64);
                const std::size_t length = std::strlen(out.c_str());
                require(length > 0 && length <= size && out[size + 1] == '\x7F');
                const std::string_view cell(out.data(), length);
                require(cell.find_first_of(",\r\n") == std::string_view::npos);
                require(bytes.find(cell) != std::string_view::npos);
                if (cell == "EoP") sawEnd = true;
                std::fill_n(out.begin(), length + 1, '\x7F');
            }
        }
        // Every loaded row keeps its end.
        if (row >= 0 && row < rows) require(sawEnd);
    }
    require(UnLoadPackets(0) == 1);
    char cell[8] = "";
    require(LookupLabel(0, cell, 0, 0) == 0);
    return 0;
}
