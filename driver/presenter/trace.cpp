#include "presenter/trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "presenter/presenter_state.h"
#include "text/c_format.h"
#include "veltra.h"

namespace veltra::presenter {
namespace {

// Where the trace goes: nowhere until the host asks for a log.
struct TraceLog {
    std::mutex mutex;
    std::FILE* file = nullptr;
};

TraceLog& traceLog() {
    // Never destroyed: a decode at exit may still trace.
    static auto* log = new TraceLog;
    return *log;
}

// Opens path to append to, without waiting for a FIFO's reader.
std::FILE* openForAppending(const char* path) {
    const int fd =
        ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
    if (fd < 0) return nullptr;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(fd, "ab");
    if (!file) ::close(fd);
    return file;
}

}  // namespace

void PresenterTrace(const char* format, ...) {
    TraceLog& log = traceLog();
    const std::lock_guard lock(log.mutex);
    if (!log.file) return;
    char buffer[kTraceSize];
    va_list args;
    va_start(args, format);
    text::vcformat(buffer, sizeof buffer, format, args);
    va_end(args);
    for (const char* p = buffer; *p; ++p) {
        if (*p == '\n') std::fputc('\r', log.file);
        std::fputc(*p, log.file);
    }
    std::fflush(log.file);
}

}  // namespace veltra::presenter

VELTRA_API int32_t PresenterTraceFile(const char* path) {
    using namespace veltra::presenter;
    TraceLog& log = traceLog();
    const std::lock_guard lock(log.mutex);
    if (log.file) std::fclose(log.file);
    log.file = path ? openForAppending(path) : nullptr;
    return path == nullptr || log.file != nullptr ? 1 : 0;
}
