// CAN 2.0 traffic on the receive line of a transceiver (1 recessive, 0
// dominant), for the live and offline CAN decoders.
//
// CanBus writes frames onto a Waveform as a controller and its receivers
// drive them together: start of frame, arbitration and control fields, data,
// CRC-15, bit stuffing (a complement after five equal bits, from the start of
// frame through the last CRC bit), CRC delimiter, the ACK slot (dominant when
// a receiver acknowledges) and delimiter, seven end-of-frame bits. Error and
// overload frames are dominant flags followed by eight recessive delimiter
// bits. The bit rate is free; it may be changed between frames, and each bit's
// length may wander a little (jitter), as an imperfect oscillator does.
//
// The line idles recessive. Every frame is also recorded in sent(), so a test
// can compare what a decoder reports with what went onto the wire.
//
// Wires: for raw pod bytes the front end's RX wire, yellow (0x10); for
// SampleWord buffers any channel bit (CanBus::channel(n)).
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "sim/waveform.h"

namespace veltra::sim {

struct CanFrame {
    std::uint32_t id = 0;  // 11 bits (standard) or 29 bits (extended)
    bool extended = false;
    bool remote = false;   // remote frame: RTR recessive, no data field
    std::uint8_t dlc = 0;  // data length code as sent, 0-15
    std::array<std::uint8_t, 8> data{};
    bool acked = true;  // a receiver drives the ACK slot dominant

    // Data bytes on the wire: min(dlc, 8) for a data frame, none for a remote one.
    std::uint8_t dataCount() const { return remote ? 0 : (dlc > 8 ? 8 : dlc); }

    static CanFrame dataFrame(std::uint32_t id, std::span<const std::uint8_t> bytes,
                              bool extended = false);
    static CanFrame remoteFrame(std::uint32_t id, std::uint8_t dlc, bool extended = false);
    bool operator==(const CanFrame&) const = default;
};

// CRC-15 (polynomial 0x4599, start 0) of bits given one a byte, 0 or 1.
std::uint16_t canCrc15(std::span<const std::uint8_t> bits);
// The frame's bits from the start of frame through the CRC, before stuffing.
std::vector<std::uint8_t> canFrameBits(const CanFrame& frame);
// Bits with stuff bits inserted: after five equal bits in a row, their complement,
// which itself starts the next run.
std::vector<std::uint8_t> canStuff(std::span<const std::uint8_t> bits);
// Everything the line carries for a frame: stuffed start of frame to CRC, CRC
// delimiter, ACK slot, ACK delimiter and seven end-of-frame bits.
std::vector<std::uint8_t> canLineBits(const CanFrame& frame);

struct CanRecord {
    enum class Kind : std::uint8_t { Frame, Error, Overload };
    Kind kind = Kind::Frame;
    CanFrame frame;                 // Frame, and the frame an Error interrupted
    std::uint16_t crc = 0;          // Frame
    double startTime = 0;           // falling edge of the start of frame or of the flag
    std::uint64_t startSample = 0;  // first sample that shows that edge
};

class CanBus {
  public:
    static constexpr std::uint32_t kRx = 0x10;  // yellow wire
    static constexpr std::uint32_t channel(unsigned n) { return 1u << n; }

    // Drives the line recessive (idle) at once.
    CanBus(Waveform& wave, double bitRate, std::uint32_t rx = kRx, std::uint64_t jitterSeed = 1);

    // Nominal bits per second of the transmitter; may change between frames.
    double bitRate;
    // Each bit lasts (1 + u) / bitRate with u uniform in [-jitter, +jitter].
    double jitter = 0.0;

    Waveform& wave() { return wave_; }

    // Recessive line for a number of bit times (intermission, bus idle).
    void idle(double bits);
    // One frame, start of frame to the last end-of-frame bit.
    void frame(const CanFrame& frame);
    // The first bitsSent line bits of a frame, then an error flag of flagBits
    // dominant bits (the transmitter's six, overlapped by the receivers' own
    // flags: 6 to 12 in all) and the eight-bit error delimiter.
    void errorFrame(const CanFrame& frame, std::size_t bitsSent, std::size_t flagBits = 12);
    // An overload flag (six bits, echoed by the other nodes: 7 and more) and
    // the eight-bit delimiter; sent right after an end of frame.
    void overloadFrame(std::size_t flagBits = 7);
    // Line bits as they are (no stuffing), for broken traffic.
    void lineBits(std::span<const std::uint8_t> bits);

    const std::vector<CanRecord>& sent() const { return sent_; }
    void clearSent() { sent_.clear(); }

  private:
    void bit(std::uint8_t level);
    void record(CanRecord::Kind kind, const CanFrame& frame, std::uint16_t crc);

    Waveform& wave_;
    std::uint32_t rx_;
    std::mt19937_64 rng_;
    std::vector<CanRecord> sent_;
};

// Varied, well-formed frames: standard and extended identifiers, data frames
// of 0 to 8 bytes (now and then a length code of 9 to 15 with its 8 bytes),
// remote frames, bytes that need much stuffing, an unacknowledged frame now
// and then. Same seed, same frames.
std::vector<CanFrame> randomCanFrames(std::mt19937& rng, std::size_t count);

}  // namespace veltra::sim
