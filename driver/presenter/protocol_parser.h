// The protocol-file parser: fills the presenter's tables from a protocol
// description file. Call it after ResetPresenterTables().
#pragma once

#include <cstddef>

namespace veltra::presenter {

// Reads at most 100,000 characters of the file (CR LF read as LF) and parses
// them. 1 when the whole file parsed; 0 after the first error, with its
// message formatted into errorText (cut to errorSize). The trace goes to the
// host's trace log, if it asked for one (PresenterTraceFile).
int ParseProtocolFile(const char* path, char* errorText, std::size_t errorSize);
// The same over a text in memory.
int ParseProtocolText(const char* data, std::size_t length, char* errorText, std::size_t errorSize);

}  // namespace veltra::presenter
