// Helpers of the presenter tests: parsing texts, reading files, and feeding
// entries written as text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "../common/text_file.h"
#include "presenter/presenter_state.h"

namespace veltra::presenter::test {

std::string dataPath(const std::string& name);
using veltra::test::readFile;

struct ParseResult {
    int ok;
    std::string error;
};
// Resets the tables and parses the text (trace on standard output captured
// and dropped).
ParseResult parseText(const std::string& text);
ParseResult parseFile(const std::string& path);

// The trace that run() writes into a log asked for with PresenterTraceFile
// (CR LF read as LF); the trace is off again afterwards.
std::string traceOf(const std::function<void()>& run);

// A ring of entries written by hand: {data, bits, channel, isEvent, sample, text}.
void fillRing(int stream, const std::vector<DataStreamEntry>& entries, std::uint32_t at = 0);
inline DataStreamEntry data(std::uint8_t value, std::uint8_t bits, std::uint8_t channel = 1,
                            std::uint32_t sample = 0, std::uint32_t text = 0) {
    return DataStreamEntry{value, bits, channel, 0, sample, text};
}
inline DataStreamEntry event(std::uint8_t code, std::uint8_t channel = 1, std::uint32_t sample = 0,
                             std::uint32_t text = 0) {
    return DataStreamEntry{code, 0, channel, 1, sample, text};
}

}  // namespace veltra::presenter::test
