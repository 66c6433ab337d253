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

// "PROGRAM: write error: REASON" on standard error; without the reason when
// the system's error number is not known (0).
inline void sayWriteError(const char* program, int error) {
    if (error != 0)
        std::fprintf(stderr, "%s: write error: %s\n", program, std::strerror(error));
    else
        std::fprintf(stderr, "%s: write error\n", program);
}

}  // namespace detail

// Hands what was written to standard output to the system: true when it
// took all of it (and had taken everything before); else false after the
// write error on standard error.
inline bool flushStandardOutput(const char* program) {
    const bool failedBefore = std::ferror(stdout) != 0;
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    if (flushed && !failedBefore) return true;
    detail::sayWriteError(program, flushed ? 0 : errno);
    return false;
}

// As flushStandardOutput, and closes standard output: nothing may be written
// there afterwards. Call it once, at the end of the answer.
inline bool closeStandardOutput(const char* program) {
    const bool failedBefore = std::ferror(stdout) != 0;
    errno = 0;
    const bool closed = std::fclose(stdout) == 0;
    if (closed && !failedBefore) return true;
    detail::sayWriteError(program, closed ? 0 : errno);
    return false;
}

}  // namespace veltra::text
