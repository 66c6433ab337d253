// A buffered output text file with CR LF line ends.
//
// Linux has no text mode, yet Veltra's text files keep the CR LF line ends of
// the original system: decoders publish byte offsets into their output files
// (DecodeTextOffset) and the packet tables and merges count on them. Every
// '\n' handed to write() is stored as "\r\n" (a '\r' already in the text is
// kept as it is), and bytesWritten() counts what lands in the file, CR
// included.
//
// Not thread-safe: one writer at a time. Errors (a full disk) are remembered
// and reported by ok(), error() and close(), so callers may write freely and
// check once. The first failed write ends the file's writing: what the system
// took before it stays in the file (bytesStored()), everything after it is
// dropped, so the file never holds a gap.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace veltra::text {

// The system call through which every CrlfFile hands its bytes to the file,
// with write(2)'s contract. A test puts one that fails in its place (a full
// disk, an I/O error); null restores write(2). Affects every CrlfFile of this
// binary; set it while none is being written.
using WriteCall = ssize_t (*)(int fd, const void* data, std::size_t length);
void setWriteCall(WriteCall call);

class CrlfFile {
  public:
    CrlfFile() = default;
    ~CrlfFile();
    CrlfFile(const CrlfFile&) = delete;
    CrlfFile& operator=(const CrlfFile&) = delete;

    // Creates or truncates path. False when it cannot be created.
    bool open(const char* path);
    // As open, but first takes an exclusive advisory lock on the file
    // (flock), held until close: a second writer that locks the same file,
    // in this process or another, is refused and the file is left as it is
    // (it is truncated only once the lock is held). Readers are not locked
    // out. False with errno EWOULDBLOCK when another writer holds the lock.
    // Only a regular file (or a new one) is opened: a FIFO, a device or a
    // socket is refused with errno EINVAL without being opened (a FIFO's
    // reader keeps its stream), and the open does not wait for a FIFO's
    // reader.
    bool openLocked(const char* path);
    bool isOpen() const { return fd_ >= 0; }

    // Appends text, turning each '\n' into "\r\n".
    void write(const char* data, std::size_t length);
    void write(std::string_view text) { write(text.data(), text.size()); }
    // Appends bytes as they are (no line-end translation).
    void writeRaw(const char* data, std::size_t length);

    // Bytes that the file holds (or will hold once flushed), CR included;
    // after a failure, also those that were dropped.
    std::uint64_t bytesWritten() const { return bytesWritten_; }
    // Bytes that the system has taken into the file so far.
    std::uint64_t bytesStored() const { return bytesStored_; }
    // Bytes written but not yet handed to the system.
    std::size_t pending() const { return used_; }

    // Pushes the buffer to the file. False on a write error.
    bool flush();
    // True while no write error has happened.
    bool ok() const { return error_ == 0; }
    // The system's error number (errno) of the first failure, 0 while none.
    // Kept after close() until the next open.
    int error() const { return error_; }
    // Flushes and closes. False when any write or the close failed.
    // A closed or never-opened file returns true.
    bool close();

  private:
    void begin(int fd);
    void put(const char* data, std::size_t length);
    // Hands length bytes to the system, all of them unless a write fails.
    void store(const char* data, std::size_t length);
    static std::size_t translate(const char* data, std::size_t length, char* out);

    int fd_ = -1;
    std::vector<char> buffer_;
    std::size_t used_ = 0;
    std::uint64_t bytesWritten_ = 0;
    std::uint64_t bytesStored_ = 0;
    int error_ = 0;
};

}  // namespace veltra::text
