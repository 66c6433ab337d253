// Undo and clipboard files: a range of samples with its indices.
//
// Layout, little-endian: first (int32), last (int32), then the words first to
// last (uint32 each). Each save rewrites the file whole.
#include <algorithm>
#include <cstdio>

#include "capture/capture_state.h"
#include "edit/index_clamp.h"
#include "files/file_io.h"
#include "veltra.h"

namespace veltra::edit {
namespace {

std::int32_t saveRange(const char* path, std::int32_t a, std::int32_t b) {
    const std::uint32_t words = currentBufferWords();
    // An empty buffer has no range to save (the file cannot say "nothing").
    if (!path || words == 0) return 0;
    const Range r = clampRange(a, b, words);
    files::File f(path, "wb");
    if (!f) return 0;

    unsigned char head[8];
    files::storeLe32(head, static_cast<std::uint32_t>(r.first));
    files::storeLe32(head + 4, static_cast<std::uint32_t>(r.last));
    const bool written = std::fwrite(head, 1, sizeof head, f.get()) == sizeof head &&
                         files::writeWords(f.get(), gCapture.sampleBuffer + r.first,
                                           static_cast<std::size_t>(r.last - r.first + 1));
    // A full disk shows at the latest when the file is closed.
    const bool closed = f.close();
    return written && closed ? 1 : 0;
}

// The two stored indices; each stays 0 when the file is too short for it.
Range readIndices(std::FILE* f) {
    unsigned char bytes[4];
    std::int32_t first = 0, last = 0;
    if (std::fread(bytes, 1, 4, f) == 4) {
        first = static_cast<std::int32_t>(files::loadLe32(bytes));
        if (std::fread(bytes, 1, 4, f) == 4)
            last = static_cast<std::int32_t>(files::loadLe32(bytes));
    }
    return {first, last};
}

}  // namespace
}  // namespace veltra::edit

using namespace veltra::edit;
using veltra::currentBufferWords;
using veltra::gCapture;
using veltra::files::File;

extern "C" {

VELTRA_API int32_t SaveUndo(const char* path, int32_t a, int32_t b) {
    return saveRange(path, a, b);
}

VELTRA_API int32_t Copy(const char* path, int32_t a, int32_t b) {
    return saveRange(path, a, b);
}

VELTRA_API int32_t Undo(const char* path) {
    File f(path, File::RegularOnly{});
    if (!f) return 0;
    const int64_t words = currentBufferWords();
    if (words == 0) return 0;
    Range stored = readIndices(f.get());
    if (stored.first > stored.last) std::swap(stored.first, stored.last);
    // Each word goes back to its own index: words saved for samples that the
    // buffer no longer has are left out, and so are words for negative
    // indices, which only a damaged file can hold.
    const int64_t first = std::max<int64_t>(stored.first, 0);
    const int64_t last = std::min<int64_t>(stored.last, words - 1);
    if (first > last) return 0;
    if (first > stored.first &&
        std::fseek(f.get(), static_cast<long>(4 * (first - stored.first)), SEEK_CUR) != 0)
        return 0;
    const std::size_t read = veltra::files::readWords(f.get(), gCapture.sampleBuffer + first,
                                                      static_cast<std::size_t>(last - first + 1));
    return std::ferror(f.get()) ? 0 : static_cast<int32_t>(read);
}

VELTRA_API int32_t Paste(const char* path, int32_t at) {
    const int64_t words = currentBufferWords();
    if (!path || words == 0) return 0;
    const int64_t to = clampIndex(at, words);
    File f(path, File::RegularOnly{});
    if (!f) return 0;
    const Range stored = readIndices(f.get());
    const Range r = clampRange(stored.first, stored.last, words);
    const int64_t count = std::min(r.last - r.first + 1, words - to);
    const std::size_t read = veltra::files::readWords(f.get(), gCapture.sampleBuffer + to,
                                                      static_cast<std::size_t>(count));
    return std::ferror(f.get()) ? 0 : static_cast<int32_t>(read);
}

}  // extern "C"
