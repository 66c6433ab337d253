// Runs a pod image in SDCC's 8051 simulator (s51) under a command script and
// reads back the memory that the script dumps.
//
// s51 models the 8051, not the FX2: every FX2 register is plain external
// memory that keeps what was last written. A script therefore plays the
// hardware's part by hand: it presets the registers that the program polls,
// stops at a breakpoint on a register write, changes memory as the USB core
// would (a command arriving, the host taking a byte), and goes on.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace veltra::test {

class S51Script {
  public:
    // Clears the FX2 register and buffer area, marks EP1 OUT as armed with no
    // data, and EP1 IN as free.
    S51Script();

    S51Script& setXram(uint16_t addr, std::vector<uint8_t> bytes);
    // Sets a special-function register, as the hardware would change it.
    S51Script& setSfr(uint8_t addr, uint8_t value);
    // Runs until the next write to the given external-memory address.
    S51Script& runToXramWrite(uint16_t addr);
    // Runs until the next write to the given special-function register.
    S51Script& runToSfrWrite(uint8_t addr);
    // A command arriving on EP1 OUT (the program must have armed it).
    S51Script& command(std::vector<uint8_t> bytes);
    // Records the memory at this point under a label.
    S51Script& snapshot(const std::string& label, uint16_t first, uint16_t last, bool sfr = false);

    const std::string& text() const { return text_; }
    int stops() const { return stops_; }
    const std::vector<std::string>& labels() const { return labels_; }

  private:
    std::string text_;
    int stops_ = 0;
    std::vector<std::string> labels_;
};

class S51Result {
  public:
    bool ok = false;     // s51 ran and every run stopped at its breakpoint
    std::string output;  // the simulator's output, for failure messages
    uint8_t at(const std::string& label, uint16_t addr) const;

    std::map<std::string, std::map<uint16_t, uint8_t>> memory;
};

// Path of s51, or empty when it is not installed.
std::string s51Path();

S51Result runImage(const uint8_t* image, std::size_t size, const S51Script& script);

}  // namespace veltra::test
