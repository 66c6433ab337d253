// The signal registers of the simulated pod: what the mode images serve here
// for the driver's SetSignals and GetSignals.
//
// A register file of 65,536 16-bit words, 0 when the image starts, addressed
// and filled in the pod's wiring order:
//   - EP1 OUT {a0, a1, n1, n0} sets the address a = a0 + 256 a1; with a count
//     n = 256 n1 + n0 above 0 it also asks for n words: words a, a + 1, ...
//     are offered on 0x86 as one reply of 2n bytes (low byte first);
//   - each value that arrives on EP2 OUT (2 bytes, low first) lands at the
//     address and the address moves on by one, wrapping after 0xFFFF.
// Everything else is the image's own (hello byte, status reads).
#pragma once

#include <cstdint>
#include <vector>

#include "sim/pod/image_behaviours.h"

namespace veltra::sim {

class SignalRegisterBehaviour : public ImageBehaviour {
  public:
    using ImageBehaviour::ImageBehaviour;

    void onBulkOut(SimPod& pod, std::uint8_t address, const std::uint8_t* data,
                   std::uint32_t len) override;

    std::uint16_t address() const { return address_; }
    std::uint16_t reg(std::uint16_t address) const { return registers_[address]; }
    void setReg(std::uint16_t address, std::uint16_t value) { registers_[address] = value; }

  private:
    std::vector<std::uint16_t> registers_ = std::vector<std::uint16_t>(0x10000, 0);
    std::uint16_t address_ = 0;
    bool oddByte_ = false;  // a value's low byte came at the end of the last transfer
    std::uint8_t lowByte_ = 0;
};

}  // namespace veltra::sim
