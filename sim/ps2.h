// PS/2 keyboard and mouse traffic: an open-collector clock line and data line
// that both idle high, driven by the host and by the device (each line is
// the AND of what the two drive).
//
// Device to host: the device puts each bit on the data line while the clock
// is high and pulls the clock low a quarter period later; the host reads on
// the falling edges: start bit 0, eight data bits least significant first,
// odd parity, stop bit 1.
//
// Host to device: the host holds the clock low (inhibit), pulls the data line
// low (the request to send, which is also the start bit) and releases the
// clock; the device then clocks eleven pulses. The host changes the data
// line while the clock is low and the device reads on the rising edges: the
// eight data bits, parity and stop bit; before the eleventh pulse the device
// pulls the data line low (the acknowledge) and releases it after.
//
// Faults on request: a wrong parity bit, a low stop bit, and for host frames
// a start bit of 1 (data raised again before the clock's release) and a
// missing acknowledge. Every frame is recorded in sent().
#pragma once

#include <cstdint>
#include <random>

#include "sim/waveform.h"

namespace veltra::sim {

struct Ps2Wires {
    std::uint32_t clock;
    std::uint32_t data;
    // The offline form: channel numbers 0-15.
    static constexpr Ps2Wires channels(unsigned clockChannel, unsigned dataChannel) {
        return {1u << clockChannel, 1u << dataChannel};
    }
};

struct Ps2Faults {
    bool startBit = false;  // host frames: the start bit reads 1
    bool parity = false;    // the parity bit is inverted
    bool stopBit = false;   // the stop bit is 0
    bool ack = false;       // host frames: the device does not acknowledge
};

struct Ps2Frame {
    bool host = false;
    std::uint8_t value = 0;
    Ps2Faults faults;
    double startTime = 0;  // device: the start bit's falling clock; host: the data line's fall
    std::uint64_t startSample = 0;  // first sample that shows it
    double endTime = 0;             // the frame's last clock edge (rising)
    std::uint64_t endSample = 0;
};

class Ps2Bus {
  public:
    // Drives both lines high. clockHz: the device's clock (10 to 16.7 kHz).
    Ps2Bus(Waveform& wave, Ps2Wires wires, double clockHz = 12'500);

    double period() const { return 1.0 / clockHz_; }

    // Both lines released for a time.
    void idle(double seconds) { wave_.advance(seconds); }
    void idlePeriods(double periods) { wave_.advance(periods * period()); }

    // A byte from the device to the host.
    void device(std::uint8_t value, Ps2Faults faults = {});
    // A byte from the host to the device; the host first holds the clock low
    // for `inhibit` seconds (100 us or more on a real bus).
    void host(std::uint8_t value, Ps2Faults faults = {}, double inhibit = 100e-6);
    // The host holds the clock low for a time and releases it without a
    // request to send: no frame.
    void inhibit(double seconds);
    // The host pulls the clock low and keeps holding it.
    void holdClock() {
        hostClock_ = false;
        drive();
    }

    const std::vector<Ps2Frame>& sent() const { return sent_; }

  private:
    void drive();
    void at(double t) { wave_.advanceTo(t); }

    Waveform& wave_;
    Ps2Wires wires_;
    double clockHz_;
    // What each side drives (true: released).
    bool hostClock_ = true, hostData_ = true, deviceClock_ = true, deviceData_ = true;
    std::vector<Ps2Frame> sent_;
};

// The bit that odd parity puts after these eight data bits.
bool Ps2Parity(std::uint8_t value);

// Seeded random traffic: device and host bytes of any value, idle gaps of one
// to a few clock periods, now and then an inhibit without a request to send;
// faultRate is the share of frames sent with one random fault (of those that
// apply to the direction).
void randomPs2Traffic(Ps2Bus& bus, std::mt19937& rng, std::size_t frames, double faultRate = 0);

}  // namespace veltra::sim
