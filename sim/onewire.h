// 1-Wire traffic as pod samples.
//
// OneWireBus drives the one open-drain line DQ of a 1-Wire bus as its master
// and devices together, at standard speed: reset and presence pulses, write-0
// and write-1 slots, read slots (the master's short low, stretched by a device
// that answers 0), and bytes, least significant bit first.
//
// Every duration is set in OneWireTiming (microseconds) and may lie anywhere
// in the standard's ranges; OneWireTiming::random draws them, so a decoder is
// tried against the spread of real masters and devices. Each reset and each
// byte is recorded in events(), with the time at which the reset pulse ended,
// so a test can compare a decoder's text with what went onto the wire.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "sim/stimulus.h"
#include "sim/waveform.h"

namespace veltra::sim {

// The wire of DQ: a WireMask bit for raw pod bytes (the front end's 1-Wire
// tab: yellow), or a channel bit for SampleWord buffers.
struct OneWireWires {
    std::uint32_t dq = 0x10;

    static constexpr OneWireWires channel(unsigned dqChannel) { return {1u << dqChannel}; }
};

// Durations in microseconds, with the standard's ranges.
struct OneWireTiming {
    double resetLow = 500;     // master's reset pulse: 480 to 960
    double presenceWait = 30;  // release to the device's presence pulse: 15 to 60
    double presenceLow = 120;  // presence pulse: 60 to 240
    double resetHigh = 500;    // release to the first slot: at least 480
    double write0Low = 70;     // 60 to 120
    double write1Low = 6;      // 1 to 15
    double readLow = 3;        // master's start of a read slot: 1 to 15
    double readZeroHold = 30;  // a device's 0, from the slot's falling edge: 15 to 60
    double slot = 70;          // a time slot: 60 to 120
    double recovery = 2;       // high time between slots: at least 1

    // Every duration drawn from its range. The ends of a range at which a
    // sampling receiver cannot tell the two readings apart (a line released
    // at exactly 15 us, a presence pulse at exactly 60 us after the release,
    // a slot or a reset's high time of exactly their minimum) keep half a
    // microsecond or more away. A reset pulse may be the standard's shortest,
    // 480 us, which masters send most.
    static OneWireTiming random(std::mt19937& rng);
};

// One item of traffic.
struct OneWireItem {
    enum class Kind : std::uint8_t { Reset, Write, Read, Idle };
    Kind kind = Kind::Write;
    std::uint8_t value = 0;  // Write, Read: the byte; Idle: tens of microseconds
    bool presence = true;    // Reset: a device answers

    static OneWireItem reset(bool present = true) { return {Kind::Reset, 0, present}; }
    static OneWireItem write(std::uint8_t v) { return {Kind::Write, v, true}; }
    static OneWireItem read(std::uint8_t v) { return {Kind::Read, v, true}; }
    static OneWireItem idle(std::uint8_t tens) { return {Kind::Idle, tens, true}; }
    bool operator==(const OneWireItem&) const = default;
};

struct OneWireEvent {
    enum class Kind : std::uint8_t { Reset, Byte };
    Kind kind = Kind::Byte;
    std::uint8_t value = 0;  // Byte
    double time = 0;         // Reset: the end of the reset pulse; Byte: its first slot
};

class OneWireBus {
  public:
    // The line released (high) from the wave's current time on.
    explicit OneWireBus(Waveform& wave, OneWireTiming timing = {}, OneWireWires wires = {});

    const OneWireTiming& timing() const { return timing_; }
    void setTiming(const OneWireTiming& timing) { timing_ = timing; }

    // Reset pulse, then (when a device answers) the presence pulse, then the
    // rest of the reset's high time.
    void reset(bool presence = true);
    void writeBit(bool bit);
    // A read slot; the device answers `bit`.
    void readBit(bool bit);
    void writeByte(std::uint8_t value);
    void readByte(std::uint8_t value);
    void send(const OneWireItem& item);
    void send(const std::vector<OneWireItem>& items);
    // Holds the line for a time.
    void idle(double seconds) { wave_.advance(seconds); }
    // The line low for a time, then released (a pulse of the test's own).
    void lowPulse(double seconds);

    const std::vector<OneWireEvent>& events() const { return events_; }
    void clearEvents() { events_.clear(); }

  private:
    // A slot: low for `low` us, then released to the end of the slot.
    void slot(double low);

    Waveform& wave_;
    OneWireTiming timing_;
    OneWireWires wires_;
    std::vector<OneWireEvent> events_;
};

// Transactions as a 1-Wire master makes them: a reset, then 1 to 12 bytes
// written or read (a ROM command first), with idle gaps between transactions.
// Same seed, same traffic.
std::vector<OneWireItem> randomOneWireTraffic(std::mt19937& rng, std::size_t transactions);

// The simulated pod's 1-Wire stimulus: endless randomOneWireTraffic on the
// front end's wire (DQ yellow), each transaction with timings drawn afresh
// from the standard's ranges.
class OneWireStimulus : public WaveformStimulus {
  public:
    explicit OneWireStimulus(const StimulusParams& params);

  protected:
    void generate(std::vector<std::uint8_t>& out) override;

  private:
    OneWireBus bus_;
};

}  // namespace veltra::sim
