/*
 * Implements the stdio wrapper and the word transfers declared in the header. File owns the FILE*
 * and, in buffered mode, a heap stream buffer. The destructor body closes the stream before the
 * buffer_ member is destroyed, so stdio never uses freed memory. readWords limits itself to the
 * whole words a regular file still holds, and otherwise copies through a stack bounce buffer, so
 * dst receives only complete words.
 */
#include "files/file_io.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace veltra::files {
namespace {
// 64 << 10 = 65536 bytes, the Large buffering size.
constexpr std::size_t kStreamBuffer = std::size_t{64} << 10;
// 16384 words = 64 KiB. This is both the zero block for writeZeroWords and the stack bounce buffer
// in readWords.
constexpr std::size_t kBounceWords = 16384;
}  // namespace

File::File(const char* path, const char* mode, Buffering buffering) {
    if (!path) return;
    file_ = std::fopen(path, mode);
    if (!file_) return;
    if (buffering == Buffering::None) {
        // setvbuf is only valid before any I/O on the stream, which is why it follows fopen at
        // once.
        std::setvbuf(file_, nullptr, _IONBF, 0);
    } else {
        // Not zero-filled: stdio overwrites it before reading from it.
        buffer_.reset(new char[kStreamBuffer]);
        std::setvbuf(file_, buffer_.get(), _IOFBF, kStreamBuffer);
    }
}

File::File(const char* path, RegularOnly) {
    file_ = openRegularForReading(path);
    if (!file_) return;
    buffer_.reset(new char[kStreamBuffer]);
    std::setvbuf(file_, buffer_.get(), _IOFBF, kStreamBuffer);
}

std::FILE* openRegularForReading(const char* path) {
    struct stat st {};
    if (!path || ::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    std::FILE* f = std::fopen(path, "rb");
    // The test is whether the optional is empty, not whether the size is zero. An empty regular
    // file is kept; a failed fstat or a non-regular open file closes the stream.
    if (f && !regularFileSize(f)) {
        std::fclose(f);
        return nullptr;
    }
    return f;
}

File::~File() {
    if (file_) std::fclose(file_);
}

bool File::close() {
    if (!file_) return false;
    // fflush pushes out buffered data whose write can still fail. ferror also catches an error
    // flag left by an earlier fwrite.
    const bool flushed = std::fflush(file_) == 0 && !std::ferror(file_);
    const bool closed = std::fclose(file_) == 0;
    // Nulled even when fclose failed, so the destructor never closes the stream a second time.
    file_ = nullptr;
    return flushed && closed;
}

bool writeWords(std::FILE* f, const std::uint32_t* words, std::size_t n) {
    if (n == 0) return true;
    return std::fwrite(words, sizeof(std::uint32_t), n, f) == n;
}

bool writeZeroWords(std::FILE* f, std::size_t n) {
    // Static, so the 64 KiB of zeros is not rebuilt on the stack each call. For n = 40000 the loop
    // writes 16384, 16384, then 7232 words.
    static const std::uint32_t zeros[kBounceWords] = {};
    while (n > 0) {
        const std::size_t k = std::min(n, kBounceWords);
        if (!writeWords(f, zeros, k)) return false;
        n -= k;
    }
    return true;
}

std::optional<std::uint64_t> regularFileSize(std::FILE* f) {
    struct stat st {};
    if (::fstat(::fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

std::size_t readWords(std::FILE* f, std::uint32_t* dst, std::size_t n) {
    if (n == 0) return 0;
    // A regular file tells how many whole words remain, so they can be read
    // straight into the buffer without fread leaving a fragment of a word
    // behind them.
    if (const auto size = regularFileSize(f)) {
        const off_t pos = ::ftello(f);
        if (pos >= 0) {
            // A position past the end leaves 0. For size 10 at position 0, left is 10 bytes, so n
            // becomes 2 words and the last 2 bytes stay unread.
            const std::uint64_t left = *size > static_cast<std::uint64_t>(pos)
                                           ? *size - static_cast<std::uint64_t>(pos)
                                           : 0;
            n = static_cast<std::size_t>(std::min<std::uint64_t>(n, left / sizeof(std::uint32_t)));
            return std::fread(dst, sizeof(std::uint32_t), n, f);
        }
    }
    // Pipes and devices: through a bounce buffer, keeping whole words only.
    std::uint32_t bounce[kBounceWords];
    std::size_t done = 0;
    while (done < n) {
        const std::size_t want = std::min(n - done, kBounceWords);
        const std::size_t got = std::fread(bounce, sizeof(std::uint32_t), want, f);
        std::memcpy(dst + done, bounce, got * sizeof(std::uint32_t));
        done += got;
        // A short count means end of file or an error; the callers tell them apart with ferror.
        if (got < want) break;
    }
    return done;
}

}  // namespace veltra::files
