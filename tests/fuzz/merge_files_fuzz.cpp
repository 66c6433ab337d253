// Decoder output files and packet files from outside, merged: the input is
// cut at its first 0xFF byte into two files (inputs 0 and 5; the other
// fourteen are missing). Both merges must write every line of both files
// exactly once, each file's lines in their order, every line end as CR LF.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_file.h"
#include "veltra.h"

using veltra::fuzz::require;

namespace {

namespace fs = std::filesystem;

// A folder of this process, removed at exit.
struct Folder {
    fs::path dir;
    Folder() {
        std::string tmpl = (fs::temp_directory_path() / "veltra-merge-fuzz-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        dir = tmpl;
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

void writeFile(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The lines of an input as the merge reads them: LF or CR LF ends a line; a
// last line without a line end is a line.
std::vector<std::string> inputLines(std::string_view bytes) {
    std::vector<std::string> lines;
    while (!bytes.empty()) {
        std::size_t end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.emplace_back(line);
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    }
    return lines;
}

// The merged file's lines; every LF must follow a CR, and the file ends with
// a line end.
std::vector<std::string> outputLines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\n') continue;
        require(i > start && bytes[i - 1] == '\r');
        lines.emplace_back(bytes, start, i - 1 - start);
        start = i + 1;
    }
    require(start == bytes.size());
    return lines;
}

// Each output line is taken from one input, in that input's order, until all
// are used.
void checkMerge(const std::vector<std::string>& merged, const std::vector<std::string>& a,
                const std::vector<std::string>& b) {
    require(merged.size() == a.size() + b.size());
    std::size_t i = 0, j = 0;
    for (const std::string& line : merged) {
        // When both candidates are equal, either choice leaves the same rest.
        if (i < a.size() && a[i] == line) {
            ++i;
        } else {
            require(j < b.size() && b[j] == line);
            ++j;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Folder folder;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = bytes.find('\xFF');
    const std::string_view first = bytes.substr(0, cut);
    const std::string_view second =
        cut == std::string_view::npos ? std::string_view{} : bytes.substr(cut + 1);
    const std::vector<std::string> a = inputLines(first), b = inputLines(second);

    const std::string prefix = (folder.dir / "p_").string();
    const auto* prefixText = reinterpret_cast<const std::uint8_t*>(prefix.c_str());
    for (const char* stem : {"out", "testout"}) {
        writeFile(prefix + stem + "0.txt", first);
        writeFile(prefix + stem + "5.txt", second);
    }
    require(CombineAndSort(prefixText) == 0);
    require(CombineAndSortPP(prefixText) == 0);
    checkMerge(outputLines(readFile(prefix + "out.txt")), a, b);
    checkMerge(outputLines(readFile(prefix + "testout.txt")), a, b);
    return 0;
}
