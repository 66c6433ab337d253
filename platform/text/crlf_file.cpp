#include "text/crlf_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veltra::text {
namespace {
constexpr std::size_t kBufferSize = 1 << 20;

std::atomic<WriteCall> gWriteCall{nullptr};

ssize_t systemWrite(int fd, const void* data, std::size_t length) {
    const WriteCall call = gWriteCall.load(std::memory_order_acquire);
    return call ? call(fd, data, length) : ::write(fd, data, length);
}

// Closes fd and leaves errno as it was: the caller reports the first cause.
void closeKeepingErrno(int fd) {
    const int error = errno;
    ::close(fd);
    errno = error;
}
}  // namespace

void setWriteCall(WriteCall call) {
    gWriteCall.store(call, std::memory_order_release);
}

CrlfFile::~CrlfFile() {
    close();
}

bool CrlfFile::open(const char* path) {
    close();
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    begin(fd);
    return true;
}

bool CrlfFile::openLocked(const char* path) {
    close();
    // Whatever is not a regular file is refused before it is opened: a FIFO
    // opened for writing and closed again ends its reader's stream, and a
    // device may act on the open itself.
    struct stat st {};
    if (::stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return false;
    }
    // A path swapped for another kind between the look and the open: without
    // O_NONBLOCK the open of a FIFO would wait for a reader, maybe for ever;
    // with it, it fails at once (no reader) or opens it, and the type check
    // below refuses it. A regular file ignores the flag.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
    if (fd < 0) return false;
    if (::fstat(fd, &st) != 0) {
        closeKeepingErrno(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return false;
    }
    // Truncating before the lock is held would wipe a file that another
    // writer is filling.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ftruncate(fd, 0) != 0) {
        closeKeepingErrno(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    begin(fd);
    return true;
}

void CrlfFile::begin(int fd) {
    fd_ = fd;
    buffer_.resize(kBufferSize);
    used_ = 0;
    bytesWritten_ = 0;
    bytesStored_ = 0;
    error_ = 0;
}

void CrlfFile::put(const char* data, std::size_t length) {
    bytesWritten_ += length;
    while (length > 0 && error_ == 0) {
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
    if (fd_ < 0) return;
    if (error_ != 0) {
        // Writing has ended: the file keeps what it held, without a gap.
        bytesWritten_ += length + static_cast<std::size_t>(std::count(data, data + length, '\n'));
        return;
    }
#if defined(__SSE2__)
    // Straight into the buffer when it has room for the worst case (flushed
    // first if that makes the room); else piece by piece below.
    const std::size_t worst = 2 * length + 16;
    if (worst > buffer_.size() - used_ && worst <= buffer_.size()) flush();
    if (error_ == 0 && worst <= buffer_.size() - used_) {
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
    if (fd_ >= 0) put(data, length);
}

void CrlfFile::store(const char* data, std::size_t length) {
    while (length > 0 && error_ == 0) {
        const ssize_t n = systemWrite(fd_, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that takes nothing without an error would be tried
            // for ever: it counts as an I/O error.
            error_ = n < 0 && errno != 0 ? errno : EIO;
            return;
        }
        const auto taken = static_cast<std::size_t>(n);
        bytesStored_ += taken;
        data += taken;
        length -= taken;
    }
}

bool CrlfFile::flush() {
    if (fd_ < 0) return false;
    if (used_ > 0) store(buffer_.data(), used_);
    used_ = 0;
    return error_ == 0;
}

bool CrlfFile::close() {
    if (fd_ < 0) return true;
    flush();
    // close() may report what the system could not write back (EIO, or
    // ENOSPC on a file system that allocates late). The descriptor is gone
    // either way, and is not closed again.
    if (::close(fd_) != 0 && error_ == 0 && errno != EINTR) error_ = errno;
    fd_ = -1;
    buffer_.clear();
    buffer_.shrink_to_fit();
    return error_ == 0;
}

}  // namespace veltra::text
