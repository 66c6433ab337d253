// Binary file helpers shared by the sample files, the settings files and the
// undo and clipboard files.
//
// The files store SampleWords as unsigned 32-bit little-endian values in
// buffer order, which is their layout in memory on the hosts we build for, so
// whole sample sections move between file and buffer in single fread/fwrite
// calls (glibc passes such large transfers straight to read/write, bypassing
// the stream buffer). Header fields are packed and unpacked one at a time by
// offset, never through a packed struct.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>

namespace veltra::files {

static_assert(std::endian::native == std::endian::little,
              "sample sections are moved as raw memory; add a byte swap for big-endian hosts");

// An open stdio stream with the buffer it uses. Closes on destruction;
// close() reports whether everything written reached the file.
class File {
  public:
    enum class Buffering {
        Large,  // a 64 KiB stream buffer, for headers and byte-wise scans
        None,   // every fwrite reaches the file at once, so its result counts
                // exactly what the file holds
    };

    // Opens path (null opens nothing) with an fopen mode.
    File(const char* path, const char* mode, Buffering buffering = Buffering::Large);
    // Opens path for reading ("rb") only when it names a regular file (see
    // openRegularForReading).
    struct RegularOnly {};
    explicit File(const char* path, RegularOnly);
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    explicit operator bool() const { return file_ != nullptr; }
    std::FILE* get() const { return file_; }

    // Flushes and closes; false when a write or the close failed (a full
    // disk). A file that was not opened returns false.
    bool close();

  private:
    std::FILE* file_ = nullptr;
    std::unique_ptr<char[]> buffer_;
};

// Opens path for reading ("rb") when it names a regular file, else null.
// Where a file of the user's is meant, nothing else is: fopen succeeds on a
// folder (whose reads then fail), devices such as /dev/zero never end, and
// opening a FIFO blocks until a writer comes. The type is checked before the
// open (so a FIFO is never opened) and again on the open file (so a path
// swapped in between is still refused).
std::FILE* openRegularForReading(const char* path);

// Writes n words; false on a short write.
bool writeWords(std::FILE* f, const std::uint32_t* words, std::size_t n);
// Writes n zero words; false on a short write.
bool writeZeroWords(std::FILE* f, std::size_t n);

// Reads up to n whole words from the current position into dst and returns
// how many it read. A trailing fragment of fewer than 4 bytes is not read and
// leaves dst untouched beyond the words returned.
std::size_t readWords(std::FILE* f, std::uint32_t* dst, std::size_t n);

// Size in bytes of the open file, when it is a regular file.
std::optional<std::uint64_t> regularFileSize(std::FILE* f);

inline void storeLe32(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

inline std::uint32_t loadLe32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace veltra::files
