#include "text/crlf_file.h"

#include <cstring>

namespace veltra::text {
namespace {
constexpr std::size_t kBufferSize = 1 << 20;
}

CrlfFile::~CrlfFile() { close(); }

bool CrlfFile::open(const char* path) {
    close();
    file_ = std::fopen(path, "wb");
    if (!file_) return false;
    buffer_.resize(kBufferSize);
    used_ = 0;
    bytesWritten_ = 0;
    failed_ = false;
    return true;
}

void CrlfFile::put(const char* data, std::size_t length) {
    bytesWritten_ += length;
    while (length > 0) {
        if (used_ == buffer_.size() && !flush()) return;
        const std::size_t n = std::min(length, buffer_.size() - used_);
        std::memcpy(buffer_.data() + used_, data, n);
        used_ += n;
        data += n;
        length -= n;
    }
}

void CrlfFile::write(const char* data, std::size_t length) {
    if (!file_) return;
    const char* end = data + length;
    while (data < end) {
        const void* lf = std::memchr(data, '\n', static_cast<std::size_t>(end - data));
        if (!lf) {
            put(data, static_cast<std::size_t>(end - data));
            return;
        }
        const char* at = static_cast<const char*>(lf);
        put(data, static_cast<std::size_t>(at - data));
        put("\r\n", 2);
        data = at + 1;
    }
}

void CrlfFile::writeRaw(const char* data, std::size_t length) {
    if (file_) put(data, length);
}

bool CrlfFile::flush() {
    if (!file_) return false;
    if (used_ > 0 && std::fwrite(buffer_.data(), 1, used_, file_) != used_) failed_ = true;
    used_ = 0;
    return !failed_;
}

bool CrlfFile::close() {
    if (!file_) return true;
    flush();
    if (std::fclose(file_) != 0) failed_ = true;
    file_ = nullptr;
    buffer_.clear();
    buffer_.shrink_to_fit();
    return !failed_;
}

}  // namespace veltra::text
