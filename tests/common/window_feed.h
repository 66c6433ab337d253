// Feeding a stream to a live decoder that reads a two-block window, as its
// worker thread does.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace veltra::test {

// Block after block of the stream into the block that block() gives (the
// last one padded with `idle`), and one idle block more, so that whatever
// the stream ends with is finished; after each block, step() (decode, move
// the window on, take what was decoded).
template <class Block, class Step>
void feedWindowStream(const std::vector<std::uint8_t>& stream, std::size_t blockSize,
                      std::uint8_t idle, Block block, Step step) {
    const std::size_t blocks = (stream.size() + blockSize - 1) / blockSize + 1;
    for (std::size_t k = 0; k < blocks; ++k) {
        const std::size_t from = k * blockSize;
        const std::size_t n = from < stream.size() ? std::min(blockSize, stream.size() - from) : 0;
        std::uint8_t* b = block();
        if (n) std::memcpy(b, stream.data() + from, n);
        std::memset(b + n, idle, blockSize - n);
        step();
    }
}

}  // namespace veltra::test
