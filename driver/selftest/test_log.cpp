#include "selftest/test_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "text/c_format.h"
#include "thread/thread.h"

namespace veltra::selftest {

namespace {

std::int32_t tick() {
    return static_cast<std::int32_t>(thread::tickCountMs());
}

// Writes text to f with each '\n' as CR LF.
void putCrlf(std::FILE* f, const char* text) {
    for (const char* p = text; *p; ++p) {
        if (*p == '\n') std::fputc('\r', f);
        std::fputc(*p, f);
    }
}

// Opens the log for writing (truncated, or to append to), only when it is a
// regular file or a new one: the open does not wait for a FIFO's reader, and
// anything but a regular file is left alone.
std::FILE* openLog(bool truncate) {
    const int flags =
        O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (truncate ? O_TRUNC : O_APPEND);
    const int fd = ::open(kTestLogName, flags, 0666);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* f = ::fdopen(fd, truncate ? "wb" : "ab");
    if (!f) ::close(fd);
    return f;
}

void writeLine(bool truncate, const char* line) {
    std::FILE* f = openLog(truncate);
    if (!f) return;
    putCrlf(f, line);
    std::fclose(f);
}

}  // namespace

void InitTestLog() {
    char line[64];
    text::cformat(line, sizeof line, "%d:  KQ Log Init\n", tick());
    writeLine(true, line);
}

void WriteTestLog(const char* format, ...) {
    char message[kMessageBufferSize];
    va_list args;
    va_start(args, format);
    text::vcformat(message, sizeof message, format, args);
    va_end(args);
    char line[kMessageBufferSize + 32];
    text::cformat(line, sizeof line, "%d: %s\n", tick(), message);
    writeLine(false, line);
}

}  // namespace veltra::selftest
