// Merges of up to sixteen decoder output files (by time) or packet files (by
// sample index) into one file.
//
// Each input has one pending line, read whole (lines have no length limit)
// and keyed once when it is read. Every round writes the pending line with
// the smallest key; equal keys go to the lower input, so the lines of each
// input keep their order.
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "packets/merge_keys.h"
#include "presenter/protocol_text.h"
#include "text/crlf_file.h"
#include "veltra.h"

namespace veltra::packets {
namespace {

constexpr int kInputs = 16;
// The path buffer of the original interface: prefix, name and terminator.
constexpr std::size_t kPathSize = 2048;
constexpr double kTakeAtOnce = -std::numeric_limits<double>::infinity();

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

class Input {
  public:
    Input() = default;
    ~Input() {
        if (file_) std::fclose(file_);
        std::free(buffer_);
    }
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    void open(const std::string& path) { file_ = std::fopen(path.c_str(), "rb"); }

    // Reads the next line as the pending one; false (none pending) at the
    // end. The line end (LF or CR LF) is not part of the line.
    bool read() {
        pending_ = false;
        if (!file_) return false;
        const ssize_t n = ::getline(&buffer_, &capacity_, file_);
        if (n <= 0) return false;
        length_ = static_cast<std::size_t>(n);
        if (buffer_[length_ - 1] == '\n') {
            --length_;
            if (length_ > 0 && buffer_[length_ - 1] == '\r') --length_;
        }
        pending_ = true;
        return true;
    }

    bool pending() const { return pending_; }
    const char* line() const { return buffer_; }
    std::size_t length() const { return length_; }
    double key = 0.0;

  private:
    std::FILE* file_ = nullptr;
    char* buffer_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t length_ = 0;
    bool pending_ = false;
};

template <typename KeyOf>
void merge(const std::uint8_t* prefixText, const char* outputName, const char* inputName, KeyOf keyOf) {
    if (!prefixText) return;
    const std::string prefix(reinterpret_cast<const char*>(prefixText));
    // The longest name is the input name with a two-digit number.
    if (prefix.size() + std::strlen(inputName) + 2 + std::strlen(".txt") + 1 > kPathSize) return;

    text::CrlfFile output;
    if (!output.open((prefix + outputName).c_str())) return;
    std::array<Input, kInputs> inputs;
    for (int i = 0; i < kInputs; ++i) {
        Input& in = inputs[static_cast<std::size_t>(i)];
        in.open(prefix + inputName + std::to_string(i) + ".txt");
        if (in.read()) in.key = keyOf(in);
    }
    for (;;) {
        Input* chosen = nullptr;
        for (Input& in : inputs)
            if (in.pending() && (!chosen || in.key < chosen->key)) chosen = &in;
        if (!chosen) break;
        output.write(chosen->line(), chosen->length());
        output.write("\n", 1);
        if (chosen->read()) chosen->key = keyOf(*chosen);
    }
    output.close();
}

}  // namespace

double ParseTimeKey(const char* line, std::size_t length) {
    const char* p = line;
    const char* end = line + length;
    while (p != end && isBlank(*p)) ++p;
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    double value = 0.0;
    const auto [stop, error] = std::from_chars(p, end, value, std::chars_format::general);
    if (error != std::errc{} || stop == p || !std::isfinite(value)) return kTakeAtOnce;
    if (negative) value = -value;

    const std::size_t head = length < 20 ? length : 20;
    for (std::size_t i = 0; i < head; ++i) {
        switch (line[i]) {
        case 'n': return value;
        case 'u': return value * 1e3;
        case 'm': return value * 1e6;
        case 's': return value * 1e9;
        default: break;
        }
    }
    return kTakeAtOnce;
}

std::uint32_t ParseSampleKey(const char* line, std::size_t length, std::string& scratch) {
    scratch.assign(line, length);
    presenter::Tokenizer fields(scratch.data());
    if (!fields.next(",")) return 0;
    const char* p = fields.next(",");
    if (!p) return 0;
    while (isBlank(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    std::uint32_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) value = value * 10u + static_cast<std::uint32_t>(*p - '0');
    return negative ? 0u - value : value;
}

}  // namespace veltra::packets

using namespace veltra::packets;

extern "C" {

VELTRA_API int32_t CombineAndSort(const uint8_t* prefix) {
    merge(prefix, "out.txt", "out", [](const Input& in) { return ParseTimeKey(in.line(), in.length()); });
    return 0;
}

VELTRA_API int32_t CombineAndSortPP(const uint8_t* prefix) {
    std::string scratch;
    merge(prefix, "testout.txt", "testout", [&scratch](const Input& in) {
        return static_cast<double>(ParseSampleKey(in.line(), in.length(), scratch));
    });
    return 0;
}

}  // extern "C"
