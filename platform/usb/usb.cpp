#include "usb/usb.h"

namespace veltra::usb {

void Endpoint::setTransferSize(std::uint32_t bytes) {
    const std::uint32_t packet = maxPacketSize_ ? maxPacketSize_ : 1;
    const std::uint64_t rounded =
        (static_cast<std::uint64_t>(bytes) + packet - 1) / packet * packet;
    transferSize_ =
        rounded > 0xFFFFFFFFu ? 0xFFFFFFFFu / packet * packet : static_cast<std::uint32_t>(rounded);
}

bool Endpoint::waitForTransfer(Overlapped& ov, std::uint32_t timeoutMs) {
    if (ov.event.wait(timeoutMs)) return true;
    // The signal may have been taken by an earlier wait on the same record.
    return ov.completed.load(std::memory_order_acquire);
}

bool Endpoint::transfer(std::uint8_t* buf, std::uint32_t& len) {
    Overlapped ov;
    TransferContext* ctx = beginTransfer(buf, len, ov);
    if (!waitForTransfer(ov, timeout())) {
        // Cancelling only this transfer is not enough: transfers queued
        // behind it by other users of the endpoint would complete in the
        // wrong order. The whole endpoint is aborted, then this transfer is
        // collected once the backend has let go of the buffer.
        abort();
        ov.event.wait(kInfinite);
    }
    return finishTransfer(buf, len, ov, ctx);
}

}  // namespace veltra::usb
