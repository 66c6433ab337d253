// The end of a program's answer on standard output. Text that could not be
// written there (a full device, a closed descriptor) is a failure, as it is
// for the system's own programs: a caller that reads the answer must not be
// told that it was given. Header only: programs that link nothing of the
// platform use it too.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace veltra::text {

namespace detail {

// Runs handOver (a flush or the close of standard output): true when it and
// every write before it succeeded; else false after "PROGRAM: write error:
// REASON" on standard error (without the reason when the failure was an
// earlier write's, whose error number is gone).
template <class HandOver>
bool standardOutputTaken(const char* program, HandOver handOver) {
    const bool failedBefore = std::ferror(stdout) != 0;
    errno = 0;
    const bool handedOver = handOver(stdout) == 0;
    if (handedOver && !failedBefore) return true;
    const int error = handedOver ? 0 : errno;
    if (error != 0)
        std::fprintf(stderr, "%s: write error: %s\n", program, std::strerror(error));
    else
        std::fprintf(stderr, "%s: write error\n", program);
    return false;
}

}  // namespace detail

// Hands what was written to standard output to the system: true when it
// took all of it; else false after the write error on standard error.
inline bool flushStandardOutput(const char* program) {
    return detail::standardOutputTaken(program, [](std::FILE* f) { return std::fflush(f); });
}

// As flushStandardOutput, and closes standard output: nothing may be written
// there afterwards. Call it once, at the end of the answer.
inline bool closeStandardOutput(const char* program) {
    return detail::standardOutputTaken(program, [](std::FILE* f) { return std::fclose(f); });
}

}  // namespace veltra::text
