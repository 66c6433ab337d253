/*
 * Maps stimulus names to factories. Each row of a static table pairs a name, a description, a
 * factory that fixes the bus parameters, and an optional alias. findStimulus scans the rows in
 * order, comparing ASCII case-insensitively against name and alias, and makeStimulus builds from
 * the row it finds. stimulusTable and stimulusNames expose the same rows for listing.
 */
#include "sim/stimuli.h"

#include "sim/can_stimulus.h"
#include "sim/i2c.h"
#include "sim/i2s.h"
#include "sim/onewire.h"
#include "sim/sequence_stimulus.h"
#include "sim/spi.h"
#include "sim/sync_serial.h"
#include "sim/uart.h"
#include "sim/usb.h"

namespace veltra::sim {

namespace {

// The counting pattern needs neither params nor a clock.
std::unique_ptr<Stimulus> makeSequence(const StimulusParams&) {
    return std::make_unique<SequenceStimulus>();
}

// Each factory fixes its bus's clock; I2C and SMBus share one class and differ only in speed, 400
// kHz against 100 kHz.
std::unique_ptr<Stimulus> makeI2c(const StimulusParams& p) {
    return std::make_unique<I2cStimulus>(p, 400e3);
}
std::unique_ptr<Stimulus> makeSmbus(const StimulusParams& p) {
    return std::make_unique<I2cStimulus>(p, 100e3);
}
std::unique_ptr<Stimulus> makeSpi(const StimulusParams& p) {
    return std::make_unique<SpiStimulus>(p, 1e6);
}
std::unique_ptr<Stimulus> makeSerial(const StimulusParams& p) {
    return std::make_unique<SyncSerialStimulus>(p, 1e6);
}
std::unique_ptr<Stimulus> makeI2s(const StimulusParams& p) {
    return std::make_unique<I2sStimulus>(p, 3.072e6);
}
std::unique_ptr<Stimulus> makeOneWire(const StimulusParams& p) {
    return std::make_unique<OneWireStimulus>(p);
}
// Both USB rows go through makeUsbStimulus, which takes the speed as an argument.
std::unique_ptr<Stimulus> makeUsbFull(const StimulusParams& p) {
    return makeUsbStimulus(UsbSpeed::Full, p);
}
std::unique_ptr<Stimulus> makeUsbLow(const StimulusParams& p) {
    return makeUsbStimulus(UsbSpeed::Low, p);
}

// One row per stimulus. Bus rows: i2c, smbus, spi, serial, async, can,
// usb-fs, usb-ls, 1wire, i2s.
constexpr StimulusEntry kStimuli[] = {
    {"sequence", "counting 32-bit words: the test pattern", makeSequence},
    {"i2c", "I2C transfers at 400 kHz, SCL red 0x08, SDA yellow 0x10", makeI2c},
    {"smbus", "I2C transfers at 100 kHz, SCL red 0x08, SDA yellow 0x10", makeSmbus, "SM Bus"},
    {"spi",
     "SPI transfers at 1 MHz, mode 0, MSB first, SS blue 0x40 active low, SCLK red 0x08, MOSI "
     "yellow 0x10, "
     "MISO green 0x20",
     makeSpi},
    {"serial",
     "synchronous-serial frames of 8-bit words at 1 MHz, rising edge, LSB first, SELECT blue 0x40 "
     "active high, CLK red 0x08, DATA1 yellow 0x10, DATA2 green 0x20",
     makeSerial},
    {"usb-fs", "full-speed USB traffic, D+ on yellow (0x10), D- on green (0x20)", makeUsbFull,
     "USB"},
    {"usb-ls", "low-speed USB traffic, D+ on yellow (0x10), D- on green (0x20)", makeUsbLow},
    {"async", "asynchronous serial 9,600 baud 8N1, TX on yellow (0x10), RX on green (0x20)",
     makeAsyncStimulus},
    {"can", "CAN frames at 250 kbit/s, RX on yellow (0x10)", makeCanStimulus},
    {"1wire",
     "1-Wire transactions at standard speed, timings drawn from the standard's ranges, DQ yellow "
     "0x10",
     makeOneWire, "1-Wire"},
    {"i2s",
     "I2S stereo frames, 8-bit words in 16-bit slots, LSB first, BCLK 3.072 MHz red 0x08, DATA "
     "yellow "
     "0x10, WS blue 0x40",
     makeI2s},
};

}  // namespace

// The span views the static table, so it stays valid for the whole run. Rows keep their table
// order, which is also the match order.
std::span<const StimulusEntry> stimulusTable() {
    return kStimuli;
}

namespace {

// Folds only ASCII A to Z; every other byte must match exactly, and unequal lengths fail at once.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

// Returns a pointer into the static table, or null when nothing matches; the first matching row
// wins. The alias is checked only when the row sets one. "sm bus" finds smbus through its alias
// "SM Bus", and "usb" finds usb-fs.
const StimulusEntry* findStimulus(std::string_view name) {
    for (const StimulusEntry& e : kStimuli) {
        if (sameIgnoringCase(name, e.name) || (e.alias && sameIgnoringCase(name, e.alias)))
            return &e;
    }
    return nullptr;
}

std::unique_ptr<Stimulus> makeStimulus(std::string_view name, const StimulusParams& params) {
    const StimulusEntry* e = findStimulus(name);
    // An unknown name gives null rather than a default stimulus.
    return e ? e->make(params) : nullptr;
}

// Lists only primary names, comma-separated in table order ("sequence, i2c, smbus, ..."); aliases
// are left out.
std::string stimulusNames() {
    std::string out;
    for (const StimulusEntry& e : kStimuli) {
        if (!out.empty()) out += ", ";
        out += e.name;
    }
    return out;
}

}  // namespace veltra::sim
