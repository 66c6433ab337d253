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
// and reported by ok() and close(), so callers may write freely and check once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

namespace veltra::text {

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
    bool openLocked(const char* path);
    bool isOpen() const { return file_ != nullptr; }

    // Appends text, turning each '\n' into "\r\n".
    void write(const char* data, std::size_t length);
    void write(std::string_view text) { write(text.data(), text.size()); }
    // Appends bytes as they are (no line-end translation).
    void writeRaw(const char* data, std::size_t length);

    // Bytes that the file holds (or will hold once flushed), CR included.
    std::uint64_t bytesWritten() const { return bytesWritten_; }

    // Pushes the buffer to the file. False on a write error.
    bool flush();
    // True while no write error has happened.
    bool ok() const { return !failed_; }
    // Flushes and closes. False when any write or the close failed.
    // A closed or never-opened file returns true.
    bool close();

  private:
    void begin(std::FILE* file);
    void put(const char* data, std::size_t length);
    static std::size_t translate(const char* data, std::size_t length, char* out);

    std::FILE* file_ = nullptr;
    std::vector<char> buffer_;
    std::size_t used_ = 0;
    std::uint64_t bytesWritten_ = 0;
    bool failed_ = false;
};

}  // namespace veltra::text
