/*
 * Works out the state of an output path in three ways: why it cannot be written, whether a start
 * may open it now, and whether it already holds an earlier capture. outputFileProblem checks in
 * order: the folder, the file type, the writers' flock, then access(). outputFileStartProblem
 * opens the file as an extraction would and turns any refusal into outputFileMessage.
 */
#include "logic/output_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace veltra::frontend {

namespace {

std::string systemText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

}  // namespace

std::string outputFileProblem(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path file(path);
    // A bare name such as "out.txt" has no parent path, so the current folder is checked.
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    if (!fs::is_directory(folder, ec)) return "the folder " + folder.string() + " does not exist";
    if (fs::is_directory(file, ec)) return "it is a folder";
    const fs::file_status status = fs::status(file, ec);
    if (fs::exists(status) && !fs::is_regular_file(status)) return "it is not a regular file";
    if (fs::exists(status)) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            // A non-blocking exclusive flock fails with EWOULDBLOCK only while another descriptor
            // holds a lock on the file; a lock this probe does get is dropped again by the close.
            const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
            ::close(fd);
            if (locked) return "another extraction is writing it";
        }
        // errno from access() is turned into the system's wording, for example for a read-only
        // file.
        if (::access(path.c_str(), W_OK) != 0) return systemText(errno);
    } else if (::access(folder.c_str(), W_OK) != 0) {
        return systemText(errno);
    }
    // Every check passed, so no specific reason is known.
    return "it cannot be opened for writing";
}

std::string outputFileMessage(const std::string& path) {
    return "The output file " + path + " cannot be written: " + outputFileProblem(path) + ".";
}

std::string outputFileStartProblem(const std::string& path) {
    // What the extraction would refuse is refused without being opened for
    // writing: a FIFO opened and closed again ends its reader's stream.
    struct stat st {};
    // When stat fails (most often because the file is missing), the open below decides; with
    // O_CREAT and no O_TRUNC it makes a missing file empty and leaves an existing one as it is.
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return outputFileMessage(path);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return outputFileMessage(path);
    // Another extraction holds the writers' lock while it writes the file.
    const bool busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return busy ? outputFileMessage(path) : std::string();
}

bool holdsEarlierCapture(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path file(path);
    // A missing path, a folder, or a size that cannot be read all count as no earlier capture.
    if (!std::filesystem::is_regular_file(file, ec)) return false;
    const auto size = std::filesystem::file_size(file, ec);
    return !ec && size > 0;
}

}  // namespace veltra::frontend
