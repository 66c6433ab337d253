#include "text/crlf_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veltra::text {
namespace {
constexpr std::size_t kBufferSize = 1 << 20;
}

CrlfFile::~CrlfFile() {
    close();
}

bool CrlfFile::open(const char* path) {
    close();
    std::FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    begin(file);
    return true;
}

bool CrlfFile::openLocked(const char* path) {
    close();
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    // Truncating before the lock is held would wipe a file that another
    // writer is filling.
    std::FILE* file = nullptr;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::ftruncate(fd, 0) == 0) file = ::fdopen(fd, "wb");
    if (!file) {
        // The caller reports errno: the cause, not what close() left.
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    begin(file);
    return true;
}

void CrlfFile::begin(std::FILE* file) {
    file_ = file;
    buffer_.resize(kBufferSize);
    used_ = 0;
    bytesWritten_ = 0;
    failed_ = false;
}

void CrlfFile::put(const char* data, std::size_t length) {
    bytesWritten_ += length;
    while (length > 0) {
        if (used_ == buffer_.size() && !flush()) return;
        const std::size_t n = std::min(length, buffer_.size() - used_);
        std::memcpy(buffer_.data() + used_, data, n);
        used_ += n;
        data += n;
        length -= n;
    }
}

#if defined(__SSE2__)
// Translates 16 bytes at a time: each chunk is stored as it is, then for
// each '\n' in it the bytes from that '\n' on are stored again one place
// further on, behind a '\r'. The input advances by whole chunks, so no load
// waits for the one before it. A load reads at most 16 bytes from a '\n'
// on, so chunks stop 32 bytes before the end; stores reach up to 16 bytes
// beyond what is kept, so out needs 2 * length + 16 bytes.
std::size_t CrlfFile::translate(const char* data, std::size_t length, char* out) {
    char* const start = out;
    const __m128i lf = _mm_set1_epi8('\n');
    std::size_t i = 0;
    for (; i + 32 <= length; i += 16, out += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        auto m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
        for (; m != 0; m &= m - 1) {
            const auto k = static_cast<std::size_t>(std::countr_zero(m));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k + 1),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + k)));
            out[k] = '\r';
            ++out;  // the rest of the chunk sits one place further on
        }
    }
    for (; i < length; ++i) {
        if (data[i] == '\n') *out++ = '\r';
        *out++ = data[i];
    }
    return static_cast<std::size_t>(out - start);
}
#endif

void CrlfFile::write(const char* data, std::size_t length) {
    if (!file_) return;
#if defined(__SSE2__)
    // Straight into the buffer when it has room for the worst case (flushed
    // first if that makes the room); else piece by piece below.
    const std::size_t worst = 2 * length + 16;
    if (worst > buffer_.size() - used_ && worst <= buffer_.size()) flush();
    if (!failed_ && worst <= buffer_.size() - used_) {
        const std::size_t n = translate(data, length, buffer_.data() + used_);
        used_ += n;
        bytesWritten_ += n;
        return;
    }
#endif
    const char* end = data + length;
    while (data < end) {
        const void* lf = std::memchr(data, '\n', static_cast<std::size_t>(end - data));
        if (!lf) {
            put(data, static_cast<std::size_t>(end - data));
            return;
        }
        const char* at = static_cast<const char*>(lf);
        put(data, static_cast<std::size_t>(at - data));
        put("\r\n", 2);
        data = at + 1;
    }
}

void CrlfFile::writeRaw(const char* data, std::size_t length) {
    if (file_) put(data, length);
}

bool CrlfFile::flush() {
    if (!file_) return false;
    if (used_ > 0 && std::fwrite(buffer_.data(), 1, used_, file_) != used_) failed_ = true;
    used_ = 0;
    return !failed_;
}

bool CrlfFile::close() {
    if (!file_) return true;
    flush();
    if (std::fclose(file_) != 0) failed_ = true;
    file_ = nullptr;
    buffer_.clear();
    buffer_.shrink_to_fit();
    return !failed_;
}

}  // namespace veltra::text
