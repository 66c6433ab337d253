// Undo and clipboard files: a range of samples with its indices.
//
// Layout, little-endian: first (int32), last (int32), then the words first to
// last (uint32 each). Each save rewrites the file whole.
#include <algorithm>
#include <cstdio>
#include <memory>

#include "capture/capture_state.h"
#include "edit/index_clamp.h"
#include "veltra.h"

namespace veltra::edit {
namespace {

constexpr std::size_t kChunkWords = 16384;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

void putLE(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

std::uint32_t getLE(const unsigned char* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

std::int32_t saveRange(const char* path, std::int32_t a, std::int32_t b) {
    const std::uint32_t words = currentBufferWords();
    // An empty buffer has no range to save (the file cannot say "nothing").
    if (!path || words == 0) return 0;
    const Range r = clampRange(a, b, words);
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return 0;

    unsigned char bytes[4 * kChunkWords];
    putLE(bytes, static_cast<std::uint32_t>(r.first));
    putLE(bytes + 4, static_cast<std::uint32_t>(r.last));
    bool ok = std::fwrite(bytes, 1, 8, f) == 8;
    const std::uint32_t* buf = gCapture.sampleBuffer;
    for (std::int64_t i = r.first; ok && i <= r.last;) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(kChunkWords, r.last + 1 - i));
        for (std::size_t k = 0; k < n; ++k) putLE(bytes + 4 * k, buf[i + k]);
        ok = std::fwrite(bytes, 4, n, f) == n;
        i += static_cast<std::int64_t>(n);
    }
    // A full disk shows at the latest when the file is closed.
    if (std::fclose(f) != 0) ok = false;
    return ok ? 1 : 0;
}

// Reads up to count words from f into buf; returns the number read.
std::int64_t readWords(std::FILE* f, std::uint32_t* buf, std::int64_t count) {
    unsigned char bytes[4 * kChunkWords];
    std::int64_t done = 0;
    while (done < count) {
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(kChunkWords, count - done));
        const std::size_t got = std::fread(bytes, 4, want, f);
        for (std::size_t k = 0; k < got; ++k) buf[done + static_cast<std::int64_t>(k)] = getLE(bytes + 4 * k);
        done += static_cast<std::int64_t>(got);
        if (got < want) break;
    }
    return done;
}

// The two stored indices; each stays 0 when the file is too short for it.
Range readIndices(std::FILE* f) {
    unsigned char bytes[4];
    std::int32_t first = 0, last = 0;
    if (std::fread(bytes, 1, 4, f) == 4) {
        first = static_cast<std::int32_t>(getLE(bytes));
        if (std::fread(bytes, 1, 4, f) == 4) last = static_cast<std::int32_t>(getLE(bytes));
    }
    return {first, last};
}

}  // namespace
}  // namespace veltra::edit

using namespace veltra::edit;
using veltra::currentBufferWords;
using veltra::gCapture;

extern "C" {

VELTRA_API int32_t SaveUndo(const char* path, int32_t a, int32_t b) { return saveRange(path, a, b); }

VELTRA_API int32_t Copy(const char* path, int32_t a, int32_t b) { return saveRange(path, a, b); }

VELTRA_API int32_t Undo(const char* path) {
    if (!path) return 0;
    File f{std::fopen(path, "rb")};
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
    return static_cast<int32_t>(readWords(f.get(), gCapture.sampleBuffer + first, last - first + 1));
}

VELTRA_API int32_t Paste(const char* path, int32_t at) {
    const int64_t words = currentBufferWords();
    if (!path || words == 0) return 0;
    const int64_t to = clampIndex(at, words);
    File f{std::fopen(path, "rb")};
    if (!f) return 0;
    const Range stored = readIndices(f.get());
    const Range r = clampRange(stored.first, stored.last, words);
    const int64_t count = std::min(r.last - r.first + 1, words - to);
    return static_cast<int32_t>(readWords(f.get(), gCapture.sampleBuffer + to, count));
}

}  // extern "C"
