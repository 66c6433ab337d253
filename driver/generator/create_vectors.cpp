// CreateVectors: run-length encoding of a byte pattern into PatternVector
// words (bits 12-19 the byte, bits 0-11 the run length), ending with a 0.
//
// Each run is written with its exact length. A run longer than the 12-bit
// field holds is written as several vectors of the same byte, each at most
// 4,095 long, so the length never carries into the value. Every vector
// stands for at least one byte: n bytes give at most n vectors plus the end
// word, the out array's stated size.
#include <cstdint>

#include "veltra.h"

namespace {

constexpr std::uint32_t kMaxRun = 0xFFF;

std::uint32_t* writeRun(std::uint32_t* out, std::uint8_t value, std::uint32_t length) {
    while (length > 0) {
        const std::uint32_t piece = length < kMaxRun ? length : kMaxRun;
        *out++ = static_cast<std::uint32_t>(value) << 12 | piece;
        length -= piece;
    }
    return out;
}

}  // namespace

extern "C" VELTRA_API void CreateVectors(const uint8_t* in, uint32_t* out, uint32_t n) {
    if (out == nullptr) return;
    if (in != nullptr && n > 0) {
        std::uint8_t value = in[0];
        std::uint32_t length = 0;
        for (std::uint32_t i = 0; i < n; ++i) {
            if (in[i] != value) {
                out = writeRun(out, value, length);
                value = in[i];
                length = 0;
            }
            ++length;
        }
        out = writeRun(out, value, length);
    }
    *out = 0;
}
