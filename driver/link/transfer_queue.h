// TransferQueue: the buffers, records and contexts of the 32 asynchronous
// transfers that a reader or writer thread keeps queued on a pod endpoint.
// One queue belongs to the pod object, one to the analog pod object; only
// one thread uses a queue at a time. The thread keeps its own queued marks,
// current index and next length.
#pragma once

#include <cstdint>

#include "usb/usb.h"

namespace veltra {

struct TransferQueue {
    static constexpr int kEntries = 32;
    static constexpr std::uint32_t kBufferBytes = 65536;

    alignas(64) std::uint8_t buffers[kEntries][kBufferBytes];
    usb::Overlapped overlapped[kEntries];
    usb::TransferContext* contexts[kEntries] = {};

    // Fills every buffer with value (the initialisations' 0 or 0x69).
    void fill(std::uint8_t value);
};

extern TransferQueue DigitalTransferQueue;  // for USBDeviceDigital
extern TransferQueue AnalogTransferQueue;   // for USBDeviceAnalog

}  // namespace veltra
