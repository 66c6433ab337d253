// Making, freeing and reading back the current sample buffer.
#include <algorithm>
#include <cstring>
#include <new>

#include "capture/capture_control.h"
#include "capture/capture_state.h"
#include "capture/memory_status.h"
#include "generator/generator_state.h"
#include "stream/activity.h"
#include "veltra.h"

namespace veltra {
namespace {

constexpr std::uint64_t kMinAvailable = 38'000'000;
constexpr std::uint64_t kReserve = 32'000'000;
constexpr std::uint32_t kBlock = 65'536;
// The largest count that fits the 32-bit result and still suits MakeBuffer.
constexpr std::uint64_t kMaxCount = 0xFFFF0000u;

// Bytes that a buffer may take: the available memory less the reserve,
// rounded down to whole 65,536-byte blocks, computed in 64 bits so that a
// machine with many gigabytes does not wrap.
std::uint64_t usableBytes() {
    std::uint64_t m = std::max(availablePhysicalMemory(), kMinAvailable);
    m -= kReserve;
    return m - m % kBlock;
}

std::uint32_t saturate(std::uint64_t count) {
    return static_cast<std::uint32_t>(std::min(count, kMaxCount));
}

std::uint32_t* makeWords(std::uint32_t words) {
    // new[] of 0 elements still yields a unique pointer, as a valid empty
    // buffer needs, and one that no access may touch.
    auto* buffer = new (std::nothrow) std::uint32_t[words];
    if (!buffer) return nullptr;
    std::memset(buffer, 0xCC, std::size_t{words} * sizeof *buffer);
    // Serialised with the starts and stops, which set the current buffer
    // too. A running capture or generator keeps the buffer it was started
    // on; only the figures it publishes share CaptureLength with this.
    ActivityGuard guard;
    setSampleBuffer(buffer, words);
    gCapture.bigBufferLength = words;
    publish(gCapture.captureLength, words);
    return buffer;
}

// The registered activity still reads or writes p: the generator the pattern
// it was started with while its writer runs; a capture the buffer it was
// started on until it is stopped, also after it completed by itself (its
// stop turns and calibrates that buffer). Streams and counts use no buffer.
bool usedByTheActivity(const std::uint32_t* p) {
    if (generator::generatorIsTheRunningActivity())
        return activityRunning() && p == generator::gGenerator.pattern;
    return p == registeredCaptureBuffer();
}

}  // namespace
}  // namespace veltra

using veltra::gCapture;

extern "C" {

VELTRA_API uint32_t GetMaxBufferSize(void) {
    return veltra::saturate(veltra::usableBytes() / 4);
}

VELTRA_API uint32_t GetMaxBufferSizeSG(void) {
    return veltra::saturate(veltra::usableBytes() / 2);
}

VELTRA_API uint32_t* MakeBuffer(uint32_t n) {
    if (n % veltra::kBlock != 0) return nullptr;
    return veltra::makeWords(n);
}

VELTRA_API uint32_t* MakeBufferSG(uint32_t n) {
    if (n % veltra::kBlock != 0) return nullptr;
    return veltra::makeWords(n / 2);
}

VELTRA_API int32_t DeleteBuffer(uint32_t* p) {
    if (!p) return 0;
    // The activity that still uses the buffer ends before the buffer goes; a
    // thread stuck past the stop's bound keeps the buffer alive (0).
    veltra::ActivityGuard guard;
    if (veltra::usedByTheActivity(p) && !veltra::endRunningActivity()) return 0;
    // Forget the current buffer rather than leave readers a freed pointer.
    if (p == gCapture.sampleBuffer) {
        veltra::setSampleBuffer(nullptr, 0);
        gCapture.bigBufferLength = 0;
        veltra::publish(gCapture.captureLength, 0u);
    }
    // A freed buffer's size says nothing of what may later sit at its address.
    if (p == gCapture.sizedBuffer) {
        gCapture.sizedBuffer = nullptr;
        gCapture.sizedBufferWords = 0;
    }
    delete[] p;
    return 1;
}

VELTRA_API int32_t LoggedData(uint32_t i) {
    const uint32_t length = veltra::currentBufferWords();
    if (length == 0) return 0;
    return static_cast<int32_t>(gCapture.sampleBuffer[std::min(i, length - 1)]);
}

VELTRA_API int32_t LoggedDataSG(uint32_t i) {
    const uint32_t length = veltra::currentBufferWords();
    if (length == 0) return 0;
    const uint32_t w = i / 2;
    if (w >= length) return static_cast<int32_t>(gCapture.sampleBuffer[length - 1] & 0xFFFFu);
    const uint32_t word = gCapture.sampleBuffer[w];
    return static_cast<int32_t>((i & 1u) ? (word & 0xFFFFu) : (word >> 16));
}

VELTRA_API int32_t ScopeData(int32_t i, uint32_t ch) {
    const uint32_t length = veltra::currentBufferWords();
    if (length == 0 || i < 0) return 0;
    const uint32_t word = gCapture.sampleBuffer[std::min(static_cast<uint32_t>(i), length - 1)];
    return static_cast<int32_t>(ch == 1 ? (word >> 16) & 0xFFu : word >> 24);
}

VELTRA_API int32_t ClearScopeData(void) {
    if (gCapture.secondBuffer && gCapture.bigBufferLength > 0)
        std::memset(gCapture.secondBuffer, 0,
                    std::size_t{gCapture.bigBufferLength} * sizeof *gCapture.secondBuffer);
    return 1;
}

}  // extern "C"
