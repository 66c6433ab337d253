#include "selftest/test_log.h"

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

void writeLine(const char* mode, const char* line) {
    std::FILE* f = std::fopen(kTestLogName, mode);
    if (!f) return;
    putCrlf(f, line);
    std::fclose(f);
}

}  // namespace

void InitTestLog() {
    char line[64];
    text::cformat(line, sizeof line, "%d:  KQ Log Init\n", tick());
    writeLine("wb", line);
}

void WriteTestLog(const char* format, ...) {
    char message[kMessageBufferSize];
    va_list args;
    va_start(args, format);
    text::vcformat(message, sizeof message, format, args);
    va_end(args);
    char line[kMessageBufferSize + 32];
    text::cformat(line, sizeof line, "%d: %s\n", tick(), message);
    writeLine("ab", line);
}

}  // namespace veltra::selftest
