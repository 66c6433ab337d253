// Undo and clipboard files from outside: whatever the two indices and the
// words say, Undo writes each word only at its own index inside the buffer
// and Paste only from its index to the end of the buffer; both return the
// number of words that the file held for them.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "capture/capture_state.h"
#include "fuzz_file.h"
#include "veltra.h"

using veltra::gCapture;
using veltra::fuzz::require;

namespace {

constexpr std::uint32_t kWords = 13;
constexpr std::uint32_t kUntouched = 0xC0FFEE00u;

std::int64_t le32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                                     std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24);
}

std::uint32_t word(const std::uint8_t* data, std::size_t size, std::int64_t k) {
    const std::size_t at = 8 + 4 * static_cast<std::size_t>(k);
    require(at + 4 <= size);
    return static_cast<std::uint32_t>(le32(data + at));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static veltra::fuzz::InputFile file;
    const char* path = file.fill(data, size);
    const auto buffer = std::make_unique<std::uint32_t[]>(kWords);
    const std::int64_t first0 = size >= 4 ? le32(data) : 0;
    const std::int64_t last0 = size >= 8 ? le32(data + 4) : 0;
    const std::int64_t held = size >= 8 ? static_cast<std::int64_t>(size - 8) / 4 : 0;

    for (std::uint32_t length : {kWords, 1u, 5u}) {
        // Undo: word k of the file belongs to sample first + k.
        std::fill_n(buffer.get(), kWords, kUntouched);
        gCapture = veltra::CaptureState{};
        gCapture.sampleBuffer = buffer.get();
        gCapture.bigBufferLength = length;
        const std::int32_t restored = Undo(path);
        const std::int64_t first = std::min(first0, last0), last = std::max(first0, last0);
        const std::int64_t lo = std::max<std::int64_t>(first, 0);
        const std::int64_t hi = std::min<std::int64_t>(last, length - 1);
        const std::int64_t fits =
            size < 8 ? 0 : std::max<std::int64_t>(0, std::min(hi - lo + 1, held - (lo - first)));
        require(restored == fits);
        for (std::int64_t i = 0; i < kWords; ++i) {
            const bool written = i >= lo && i < lo + restored;
            require(buffer[i] == (written ? word(data, size, i - first) : kUntouched));
        }

        // Paste: the words from the start of the file, from index at on.
        for (std::int32_t at : {-3, 0, 4, 12, 100}) {
            std::fill_n(buffer.get(), kWords, kUntouched);
            const std::int32_t pasted = Paste(path, at);
            const std::int64_t to = std::clamp<std::int64_t>(at, 0, length - 1);
            auto clampIndex = [&](std::int64_t i) {
                return std::max<std::int64_t>(std::min<std::int64_t>(i, length - 1), 0);
            };
            const std::int64_t span = std::abs(clampIndex(last0) - clampIndex(first0)) + 1;
            const std::int64_t count = std::min(span, length - to);
            require(pasted == (size < 8 ? 0 : std::min(count, held)));
            for (std::int64_t i = 0; i < kWords; ++i) {
                const bool written = i >= to && i < to + pasted;
                require(buffer[i] == (written ? word(data, size, i - to) : kUntouched));
            }
        }
    }

    // No buffer: nothing is read, whatever the file says.
    gCapture = veltra::CaptureState{};
    require(Undo(path) == 0);
    require(Paste(path, 0) == 0);
    gCapture = veltra::CaptureState{};
    return 0;
}
