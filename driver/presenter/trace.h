// The presenter's trace: parsing steps, tokens, packets found and layers
// printed. The decoders use it too for their presenter messages. It goes to
// the log that the host names with PresenterTraceFile, and nowhere without
// one: a library does not write on its host's standard output.
#pragma once

namespace veltra::presenter {

// Formats through a bounded buffer (longer messages are cut) and appends the
// text to the trace log, when there is one.
void PresenterTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace veltra::presenter
