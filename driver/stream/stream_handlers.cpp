/*
 * Routes each block a reader hands on. While the ring streams, the block is copied into a reserved
 * slot and published, or the overflow flag is set when no slot is free. Otherwise the block goes
 * to the installed capture path, and lost capture blocks are counted instead. Both handlers do
 * nothing once the running flag has fallen, and fill slots only under HandlerLock.
 */
#include "stream/stream_handlers.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "link/channel_maps.h"
#include "stream/copy_dwords.h"
#include "stream/stream_ring.h"
#include "stream/worker_flags.h"

namespace veltra {

namespace {
std::atomic<DigitalCapturePath> gCapturePath{nullptr};
// Counts lost blocks of a triggered capture only; losses while streaming are reported through the
// ring's overflow flag instead.
std::atomic<std::uint32_t> gLostCaptureBlocks{0};
}  // namespace

void noteLostBlock() {
    if (gStreamRing.streaming()) {
        gStreamRing.markOverflow();
    } else {
        gLostCaptureBlocks.fetch_add(1, std::memory_order_relaxed);
    }
}

std::uint32_t lostCaptureBlocks() {
    return gLostCaptureBlocks.load(std::memory_order_relaxed);
}

void resetLostCaptureBlocks() {
    gLostCaptureBlocks.store(0, std::memory_order_relaxed);
}

void setDigitalCapturePath(DigitalCapturePath path) {
    gCapturePath.store(path);
}

void DigitalHandleData(const std::uint8_t* block, std::uint32_t length) {
    if (!gWorkerFlags.isRunning()) return;
    std::lock_guard<HandlerLock> guard(gHandlerLock);
    if (gStreamRing.streaming()) {
        if (std::uint8_t* slot = gStreamRing.reserve()) {
            CopyDwords(block, slot, kStreamBufferWords);
            gStreamRing.publish();
        } else {
            gStreamRing.markOverflow();
        }
        return;
    }
    // The path is loaded once per block; while it is nullptr, capture blocks are dropped.
    if (DigitalCapturePath path = gCapturePath.load()) path(block, length);
}

void ExtHandleData(const std::uint8_t* block, std::uint32_t length) {
    if (!gWorkerFlags.isRunning()) return;
    std::lock_guard<HandlerLock> guard(gHandlerLock);
    if (!gStreamRing.streaming()) return;
    // Whole words only; the rest of the slot keeps the bytes of an older block.
    // A transfer that brought no whole word carries no sample: no block.
    const std::uint32_t bytes = std::min(length, kStreamBufferBytes) & ~3u;
    if (bytes == 0) return;
    std::uint8_t* slot = gStreamRing.reserve();
    if (!slot) {
        gStreamRing.markOverflow();
        return;
    }
    // Every byte, whatever its position in the word, is remapped through the low-byte table.
    const std::uint8_t* map = gChannelMaps.low;
    for (std::uint32_t i = 0; i < bytes; ++i) slot[i] = map[block[i]];
    gStreamRing.publish();
}

}  // namespace veltra
