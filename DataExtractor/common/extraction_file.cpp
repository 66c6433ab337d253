// The ExtractionFile: the output text file that receives every text that the
// ring is offered. It is written by the worker thread while an extraction runs
// and opened and closed by the caller around it, never at the same time.
#include "extractor.h"
#include "extractor_exports.h"

#include "text/crlf_file.h"

#include <cstring>

namespace veltra::extractor {
namespace {
text::CrlfFile gFile;
}

void WriteExtractionText(const char* text, std::size_t length) {
    PutExtractionData(text, static_cast<std::uint32_t>(length));
    if (gFile.isOpen()) gFile.write(text, length);
}

void WriteExtractionText(const char* text) { WriteExtractionText(text, std::strlen(text)); }

}  // namespace veltra::extractor

using veltra::extractor::gFile;

extern "C" int32_t OpenVeltraFile(const char* path) {
    if (path == nullptr) return 0;
    // A file left open by an earlier run is closed (and its text flushed)
    // before the new one replaces it.
    return gFile.open(path) ? 1 : 0;
}

extern "C" int32_t WriteDataToVeltraFile(const char* data, uint32_t length) {
    if (!gFile.isOpen() || (data == nullptr && length != 0)) return 0;
    gFile.write(data, length);
    return static_cast<int32_t>(length);
}

extern "C" int32_t CloseVeltraFile(void) {
    if (!gFile.isOpen()) return 0;
    gFile.close();
    return 1;
}
