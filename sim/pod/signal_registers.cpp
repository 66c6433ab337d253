/*
 * Serves the register file of the mode images. A 4-byte command on EP1 OUT sets the address and
 * may ask for words, which are pushed as one sample reply. Data on EP2 OUT writes 16-bit words
 * from that address on, and a low byte that ends one transfer pairs with the first byte of the
 * next.
 */
#include "sim/pod/signal_registers.h"

#include "sim/pod/sim_pod.h"

namespace veltra::sim {

namespace {
constexpr std::uint32_t kAddressMessageLength = 4;
}

void SignalRegisterBehaviour::onBulkOut(SimPod& pod, std::uint8_t address, const std::uint8_t* data,
                                        std::uint32_t len) {
    if (address == kCommandEndpoint && len == kAddressMessageLength) {
        // The address comes low byte first and the count high byte first. For example, {0x10,
        // 0x00, 0x00, 0x02} sets address 16 and replies with words 16 and 17 as 4 bytes.
        address_ = static_cast<std::uint16_t>(data[0] | data[1] << 8);
        // A new address drops any pending low byte.
        oddByte_ = false;
        const std::uint32_t n = static_cast<std::uint32_t>(data[2]) << 8 | data[3];
        if (n == 0) return;
        std::vector<std::uint8_t> reply(2 * n);
        for (std::uint32_t i = 0; i < n; ++i) {
            // The cast wraps reads past 0xFFFF to address 0; a read leaves address_ unchanged.
            const std::uint16_t v = registers_[static_cast<std::uint16_t>(address_ + i)];
            reply[2 * i] = static_cast<std::uint8_t>(v);
            reply[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
        }
        pod.pushSampleReply(std::move(reply));
    } else if (address == kDataOutEndpoint) {
        for (std::uint32_t i = 0; i < len; ++i) {
            if (!oddByte_) {
                lowByte_ = data[i];
                oddByte_ = true;
                continue;
            }
            // address_ is 16-bit, so writes past 0xFFFF wrap to address 0.
            registers_[address_++] = static_cast<std::uint16_t>(lowByte_ | data[i] << 8);
            oddByte_ = false;
        }
    }
}

}  // namespace veltra::sim
