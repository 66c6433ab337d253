// A reader waiting on a FIFO, as a `cat` on it would: a program that opens
// the FIFO for writing and closes it again ends the reader's stream (the
// reader gets end of file), even when it writes nothing.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <string>

namespace veltra::test {

class FifoReader {
  public:
    explicit FifoReader(const std::string& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}
    ~FifoReader() {
        if (fd_ >= 0) ::close(fd_);
    }
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;

    bool isOpen() const { return fd_ >= 0; }

    // True once a writer has come and gone since the reader opened: Linux
    // tells the reader so as a hang-up, which a FIFO that no writer has
    // opened yet does not show.
    bool streamEnded() const {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) != 0;
    }

  private:
    int fd_;
};

}  // namespace veltra::test
