// The table-driven line formatter of the comma-separated export against the
// C library's formatting of the same line.
#include "files/sample_csv.h"

#include <gtest/gtest.h>

#include <string>

#include "text/c_format.h"

namespace veltra::files {
namespace {

std::string viaPrintf(std::uint32_t sample) {
    char line[64];
    const int n = text::cformat(line, sizeof line, kCsvLineFormat, sample & 0xFFFF,
                                codeToVolts((sample >> 16) & 0xFF), codeToVolts(sample >> 24));
    return {line, static_cast<std::size_t>(n)};
}

std::string viaTable(std::uint32_t sample) {
    char line[kMaxCsvLine];
    return {line, formatCsvLine(sample, line)};
}

TEST(SampleCsvLine, MatchesPrintfForEveryPairOfAnalogCodes) {
    // Every CH1 code against every CH2 code, the digital word varying with them.
    for (std::uint32_t codes = 0; codes < 0x10000; ++codes) {
        const std::uint32_t sample = codes << 16 | ((codes * 40503u) & 0xFFFF);
        ASSERT_EQ(viaTable(sample), viaPrintf(sample)) << std::hex << sample;
    }
}

TEST(SampleCsvLine, MatchesPrintfForEveryDigitalWord) {
    for (std::uint32_t digital = 0; digital < 0x10000; ++digital) {
        const std::uint32_t sample = ((digital * 2654435761u) & 0xFFFF0000u) | digital;
        ASSERT_EQ(viaTable(sample), viaPrintf(sample)) << std::hex << sample;
    }
}

}  // namespace
}  // namespace veltra::files
