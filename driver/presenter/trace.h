// The presenter's trace on standard output: parsing steps, tokens, packets
// found and layers printed. The decoders use it too for their presenter
// messages.
#pragma once

namespace veltra::presenter {

// Formats through a bounded buffer (longer messages are cut) and writes the
// text to standard output.
void PresenterTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace veltra::presenter
