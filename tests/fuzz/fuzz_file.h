// A fuzz input as a file that the code under test opens by path: an
// in-memory file (memfd), refilled for every input and reached through
// /proc/self/fd, so no disk is touched and no names collide.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace veltra::fuzz {

class InputFile {
  public:
    InputFile() : fd_(::memfd_create("veltra-fuzz", 0)) {
        if (fd_ < 0) std::abort();
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~InputFile() { ::close(fd_); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Replaces the file's contents; returns its path.
    const char* fill(const std::uint8_t* data, std::size_t size) {
        if (::ftruncate(fd_, 0) != 0) std::abort();
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
            if (n <= 0) std::abort();
            done += static_cast<std::size_t>(n);
        }
        return path_.c_str();
    }

  private:
    int fd_;
    std::string path_;
};

// Stops the run when a property of the code under test does not hold.
inline void require(bool holds) {
    if (!holds) std::abort();
}

}  // namespace veltra::fuzz
