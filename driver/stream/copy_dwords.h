// CopyDwords: copies n 32-bit words. Ring slots and the rotation of a
// captured buffer move whole words; neither overlaps its source and
// destination, so this is a plain block copy (byte pointers are accepted, since
// pod blocks are byte arrays).
#pragma once

#include <cstdint>
#include <cstring>

namespace veltra {

inline void CopyDwords(const void* src, void* dst, std::uint32_t n) {
    std::memcpy(dst, src, static_cast<std::size_t>(n) * 4);
}

}  // namespace veltra
