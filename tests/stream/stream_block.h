// Sequence-numbered pod blocks for the streaming tests: every 32-bit word of
// block s holds s * 0x10000 + its word index, so a block that was torn, mixed
// with another or taken twice shows at once.
#pragma once

#include <cstdint>
#include <cstring>

#include "stream/stream_ring.h"

namespace veltra::streamtest {

inline void fillSequenceBlock(std::uint8_t* dst, std::uint32_t seq) {
    for (std::uint32_t w = 0; w < kStreamBufferWords; ++w) {
        const std::uint32_t v = seq * 0x10000u + w;
        std::memcpy(dst + 4 * w, &v, 4);
    }
}

// The sequence number of a block, or -1 when its words disagree.
inline long sequenceOf(const std::uint8_t* src) {
    std::uint32_t first;
    std::memcpy(&first, src, 4);
    const std::uint32_t seq = first >> 16;
    for (std::uint32_t w = 0; w < kStreamBufferWords; ++w) {
        std::uint32_t v;
        std::memcpy(&v, src + 4 * w, 4);
        if (v != seq * 0x10000u + w) return -1;
    }
    return static_cast<long>(seq);
}

}  // namespace veltra::streamtest
