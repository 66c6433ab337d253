// Merges of up to sixteen decoder output files (by time) or packet files (by
// sample index) into one file.
//
// Each input has one pending line, keyed once when it is read. Every round
// writes the pending line with the smallest key; equal keys go to the lower
// input, so the lines of each input keep their order.
//
// Lines of up to kMaxMergeLine bytes (their line end included) are read
// whole; a longer one arrives in pieces of that many bytes, each merged as a
// line of its own, so sixteen inputs never hold more than 16 MiB. Only
// regular files of at most kMaxMergeInput bytes are read; anything else (a
// folder, a device, a file larger than 32-bit text offsets reach) counts as a
// missing input.
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>

#include "files/file_io.h"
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

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

class Input {
  public:
    Input() = default;
    ~Input() {
        if (file_) std::fclose(file_);
    }
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    void open(const std::string& path) {
        file_ = files::openRegularForReading(path.c_str());
        const auto size = file_ ? files::regularFileSize(file_) : std::nullopt;
        if (file_ && (!size || *size > kMaxMergeInput)) {
            std::fclose(file_);
            file_ = nullptr;
        }
    }

    // Reads the next line, or the next piece of a long one, as the pending
    // one; false (none pending) at the end or on a read error. The line end
    // (LF or CR LF) is not part of the line.
    bool read() {
        pending_ = false;
        if (!file_) return false;
        line_.clear();
        for (int c; line_.size() < kMaxMergeLine && (c = getc_unlocked(file_)) != EOF;) {
            line_.push_back(static_cast<char>(c));
            if (c == '\n') break;
        }
        if (line_.empty() || std::ferror(file_)) return false;
        length_ = line_.size();
        if (line_[length_ - 1] == '\n') {
            --length_;
            if (length_ > 0 && line_[length_ - 1] == '\r') --length_;
        }
        pending_ = true;
        return true;
    }

    bool pending() const { return pending_; }
    const char* line() const { return line_.data(); }
    std::size_t length() const { return length_; }
    double key = 0.0;

  private:
    std::FILE* file_ = nullptr;
    std::string line_;
    std::size_t length_ = 0;
    bool pending_ = false;
};

template <typename KeyOf>
void merge(const std::uint8_t* prefixText, const char* outputName, const char* inputName,
           KeyOf keyOf) {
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
            case 'n':
                return value;
            case 'u':
                return value * 1e3;
            case 'm':
                return value * 1e6;
            case 's':
                return value * 1e9;
            default:
                break;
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

// Memory that runs out ends the merge where it stands (the output holds the
// lines written so far); the result is 0 as always.
VELTRA_API int32_t CombineAndSort(const uint8_t* prefix) {
    try {
        merge(prefix, "out.txt", "out",
              [](const Input& in) { return ParseTimeKey(in.line(), in.length()); });
    } catch (const std::bad_alloc&) {
    }
    return 0;
}

VELTRA_API int32_t CombineAndSortPP(const uint8_t* prefix) {
    try {
        std::string scratch;
        merge(prefix, "testout.txt", "testout", [&scratch](const Input& in) {
            return static_cast<double>(ParseSampleKey(in.line(), in.length(), scratch));
        });
    } catch (const std::bad_alloc&) {
    }
    return 0;
}

}  // extern "C"
