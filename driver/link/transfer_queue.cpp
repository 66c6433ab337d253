/*
 * Defines the two transfer queues, one per pod object, and fills their buffers with a single byte
 * value.
 */
#include "link/transfer_queue.h"

#include <cstring>

namespace veltra {

TransferQueue DigitalTransferQueue;
TransferQueue AnalogTransferQueue;

void TransferQueue::fill(std::uint8_t value) {
    // sizeof buffers spans all 32 buffers of 65,536 bytes each, so 2 MiB is filled per call.
    std::memset(buffers, value, sizeof buffers);
}

}  // namespace veltra
