#include "s51_runner.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace veltra::test {

namespace {

std::string hex(unsigned v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", v);
    return buf;
}

// Intel HEX, 16 data bytes a record, skipping runs of fill so that the file
// stays small; s51 leaves the rest of its code memory as it is.
void writeIntelHex(const std::filesystem::path& path, const uint8_t* image, std::size_t size) {
    std::ofstream out(path);
    for (std::size_t a = 0; a < size; a += 16) {
        const std::size_t n = std::min<std::size_t>(16, size - a);
        bool fill = true;
        for (std::size_t i = 0; i < n; ++i) fill = fill && image[a + i] == 0xAA;
        if (fill) continue;
        unsigned sum = static_cast<unsigned>(n + (a >> 8) + (a & 0xFF));
        char buf[80];
        std::snprintf(buf, sizeof buf, ":%02X%04X00", static_cast<unsigned>(n),
                      static_cast<unsigned>(a));
        out << buf;
        for (std::size_t i = 0; i < n; ++i) {
            std::snprintf(buf, sizeof buf, "%02X", image[a + i]);
            out << buf;
            sum += image[a + i];
        }
        std::snprintf(buf, sizeof buf, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
        out << buf;
    }
    out << ":00000001FF\n";
}

}  // namespace

S51Script::S51Script() {
    text_ += "fill xram 0xe000 0xffff 0\n";
    setXram(0xE6A1, {0x02});  // EP1OUTCS: armed, nothing received
    setXram(0xE6A2, {0x00});  // EP1INCS: free
}

S51Script& S51Script::setXram(uint16_t addr, std::vector<uint8_t> bytes) {
    text_ += "set mem xram " + hex(addr);
    for (uint8_t b : bytes) text_ += " " + hex(b);
    text_ += "\n";
    return *this;
}

S51Script& S51Script::setSfr(uint8_t addr, uint8_t value) {
    text_ += "set mem sfr " + hex(addr) + " " + hex(value) + "\n";
    return *this;
}

S51Script& S51Script::runToXramWrite(uint16_t addr) {
    text_ += "break xram w " + hex(addr) + "\nrun\ndelete\n";
    ++stops_;
    return *this;
}

S51Script& S51Script::runToSfrWrite(uint8_t addr) {
    text_ += "break sfr w " + hex(addr) + "\nrun\ndelete\n";
    ++stops_;
    return *this;
}

S51Script& S51Script::command(std::vector<uint8_t> bytes) {
    setXram(0xE780, bytes);                                 // EP1OUTBUF
    setXram(0xE68D, {static_cast<uint8_t>(bytes.size())});  // EP1OUTBC
    setXram(0xE6A1, {0x00});                                // EP1OUTCS: data
    return *this;
}

S51Script& S51Script::snapshot(const std::string& label, uint16_t first, uint16_t last, bool sfr) {
    // Every line that an "expression" prints is a bare decimal number: a marker
    // 9000000 + n opens snapshot n, then each byte comes as
    // base + address * 1000 + value (base 100000000 for external memory,
    // 200000000 for the special-function registers).
    text_ += "expression " + std::to_string(9000000 + labels_.size()) + "\n";
    for (unsigned a = first; a <= last; ++a) {
        // s51 takes an expression as one word: no blanks.
        text_ += "expression " + std::string(sfr ? "200000000" : "100000000") + "+" +
                 std::to_string(a) + "*1000+" + (sfr ? "sfr[" : "xram[") + hex(a) + "]\n";
    }
    labels_.push_back(label);
    return *this;
}

uint8_t S51Result::at(const std::string& label, uint16_t addr) const {
    const auto m = memory.find(label);
    if (m == memory.end()) return 0xEE;
    const auto v = m->second.find(addr);
    return v == m->second.end() ? 0xEE : v->second;
}

std::string s51Path() {
    for (const char* dir : {"/usr/bin", "/usr/local/bin"}) {
        const std::string p = std::string(dir) + "/s51";
        if (::access(p.c_str(), X_OK) == 0) return p;
    }
    return {};
}

S51Result runImage(const uint8_t* image, std::size_t size, const S51Script& script) {
    S51Result result;
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("veltra_s51_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path hexFile = dir / "image.ihx";
    const fs::path cmdFile = dir / "script.txt";
    writeIntelHex(hexFile, image, size);
    {
        std::ofstream cmds(cmdFile);
        cmds << "file \"" << hexFile.string() << "\"\n" << script.text() << "quit\n";
    }
    // A program that never reaches a breakpoint would run for ever.
    // The script goes in as the start-up command file: fed through standard
    // input, s51's echo of the commands interleaves with their output.
    const std::string cmd = "timeout 20 " + s51Path() + " -t 8052 -b -C " + cmdFile.string() +
                            " < /dev/null 2>/dev/null";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr) return result;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p) != nullptr) result.output += buf;
    const int status = ::pclose(p);
    fs::remove_all(dir);

    std::istringstream lines(result.output);
    std::string line;
    int breaks = 0;
    std::map<uint16_t, uint8_t>* current = nullptr;
    while (std::getline(lines, line)) {
        if (line.find("Event break") != std::string::npos) ++breaks;
        const auto first = line.find_first_not_of(" \t\r");
        const auto last = line.find_last_not_of(" \t\r");
        if (first == std::string::npos || line.find_first_not_of("0123456789", first) <= last)
            continue;  // not a bare number
        const long long v = std::stoll(line.substr(first, last - first + 1));
        if (v >= 9000000 && v < 9000000 + static_cast<long long>(script.labels().size())) {
            current = &result.memory[script.labels()[static_cast<std::size_t>(v - 9000000)]];
        } else if (current != nullptr && v >= 100000000 && v < 300000000) {
            const long long rest = v % 100000000;
            (*current)[static_cast<uint16_t>(rest / 1000)] = static_cast<uint8_t>(rest % 1000);
        }
    }
    result.ok = status == 0 && breaks == script.stops();
    return result;
}

}  // namespace veltra::test
