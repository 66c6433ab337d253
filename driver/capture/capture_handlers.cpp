#include "capture/capture_handlers.h"

#include <algorithm>
#include <mutex>

#include "capture/capture_status.h"
#include "stream/worker_flags.h"

namespace veltra {

namespace {

bool sixteenDigital(std::uint32_t flags) {
    return (flags & kDigitalBits) == kDigitalBits;
}
bool bothAnalog(std::uint32_t flags) {
    return (flags & kAnalogBits) == kAnalogBits;
}

// A handler has written up to `end` (before any wrap). When the two write
// positions meet, the samples from the next-unexamined one to `end` hold both
// sides and go to the engine.
BlockOutcome examine(CaptureState& cs, CaptureEngine& e, std::uint32_t end) {
    if (e.digitalWrite != e.analogWrite || end < e.nextUnexamined) return BlockOutcome::Continue;
    return ProcessCaptureBlock(cs, e, e.nextUnexamined, end - e.nextUnexamined);
}

// Samples of a block that fit before the buffer's end. StartCapture takes
// only lengths that are whole blocks, so this clips nothing; it keeps a
// block from ever being written past the buffer.
std::uint32_t fitting(const CaptureEngine& e, std::uint32_t at, std::uint32_t samples) {
    const std::uint32_t length = e.buffer ? e.bufferWords : 0;
    return at >= length ? 0 : std::min(samples, length - at);
}

// The write position after a block that ended at `end`: the buffer's start
// once the block reached its end.
std::uint32_t wrapped(const CaptureEngine& e, std::uint32_t end) {
    return end >= e.bufferWords ? 0 : end;
}

void completeCapture() {
    CaptureStatusCheck();
    gWorkerFlags.running.store(0);
}

}  // namespace

std::uint32_t digitalSamplesPerBlock(std::uint32_t channelFlags) {
    return sixteenDigital(channelFlags) ? kCaptureBlockBytes / 2 : kCaptureBlockBytes;
}

std::uint32_t analogSamplesPerBlock(std::uint32_t channelFlags) {
    return bothAnalog(channelFlags) ? kCaptureBlockBytes / 2 : kCaptureBlockBytes;
}

BlockOutcome captureDigitalBlock(CaptureState& cs, CaptureEngine& e, const ChannelMaps& maps,
                                 const std::uint8_t* block, std::uint32_t length) {
    const std::uint32_t flags = e.channelFlags;
    if ((flags & kDigitalLow) == 0) return BlockOutcome::Continue;  // no digital channels: dropped
    const std::uint32_t at = e.digitalWrite;
    std::uint32_t* w = e.buffer + at;
    std::uint32_t samples;
    if (sixteenDigital(flags)) {
        samples = fitting(e, at, length / 2);
        const std::uint8_t* low = maps.low;
        const std::uint8_t* high = maps.high;
        for (std::uint32_t i = 0; i < samples; ++i) {
            const std::uint32_t bits =
                low[block[2 * i]] | static_cast<std::uint32_t>(high[block[2 * i + 1]]) << 8;
            w[i] = (w[i] & 0xFFFF0000u) | bits;
        }
    } else {
        samples = fitting(e, at, length);
        const std::uint8_t* low = maps.low;
        for (std::uint32_t i = 0; i < samples; ++i) w[i] = (w[i] & 0xFFFFFF00u) | low[block[i]];
    }
    const std::uint32_t end = at + samples;
    e.digitalWrite = wrapped(e, end);
    if ((flags & kAnalogBits) == 0) e.analogWrite = e.digitalWrite;
    return examine(cs, e, end);
}

BlockOutcome captureAnalogBlock(CaptureState& cs, CaptureEngine& e, const std::uint8_t* block,
                                std::uint32_t length) {
    const std::uint32_t flags = e.channelFlags;
    if ((flags & kAnalogCh1) == 0) return BlockOutcome::Continue;  // dropped
    const bool both = bothAnalog(flags);
    // The converter's first codes of a capture are not settled: they take
    // the value of the first good sample.
    std::uint8_t head[8] = {};
    const std::uint32_t headBytes = std::min<std::uint32_t>(length, 8);
    std::copy_n(block, headBytes, head);
    const std::uint8_t* src = block;
    if (e.firstBlock != 0) {
        if (both && length >= 8) {
            for (int i = 0; i < 6; i += 2) {
                head[i] = head[6];
                head[i + 1] = head[7];
            }
        } else if (!both && length >= 4) {
            for (int i = 0; i < 3; ++i) head[i] = head[3];
        }
        e.firstBlock = 0;
    }
    auto code = [&](std::uint32_t i) { return i < headBytes ? head[i] : src[i]; };

    const std::uint32_t at = e.analogWrite;
    std::uint32_t* w = e.buffer + at;
    std::uint32_t samples;
    if (both) {
        samples = fitting(e, at, length / 2);
        for (std::uint32_t i = 0; i < samples; ++i) {
            const std::uint32_t codes = static_cast<std::uint32_t>(code(2 * i)) << 16 |
                                        static_cast<std::uint32_t>(code(2 * i + 1)) << 24;
            w[i] = (w[i] & 0x0000FFFFu) | codes;
        }
    } else {
        samples = fitting(e, at, length);
        for (std::uint32_t i = 0; i < samples; ++i)
            w[i] = (w[i] & 0xFF00FFFFu) | static_cast<std::uint32_t>(code(i)) << 16;
    }
    const std::uint32_t end = at + samples;
    e.analogWrite = wrapped(e, end);
    if ((flags & kDigitalBits) == 0) e.digitalWrite = e.analogWrite;
    return examine(cs, e, end);
}

void captureDigitalPath(const std::uint8_t* block, std::uint32_t length) {
    if (captureDigitalBlock(gCapture, gEngine, gChannelMaps, block, length) ==
        BlockOutcome::Complete)
        completeCapture();
}

void AnalogHandleData(const std::uint8_t* block, std::uint32_t length) {
    if (!gWorkerFlags.isRunning()) return;
    std::lock_guard<HandlerLock> guard(gHandlerLock);
    if (captureAnalogBlock(gCapture, gEngine, block, length) == BlockOutcome::Complete)
        completeCapture();
}

}  // namespace veltra
