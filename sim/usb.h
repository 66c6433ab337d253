// USB low-speed (1.5 Mbit/s) and full-speed (12 Mbit/s) traffic on the two
// data lines, for the live and offline USB decoders.
//
// UsbBus writes packets onto a Waveform as a real transceiver would drive
// them: SYNC, PID and fields least significant bit first, bit stuffing (a 0
// after six 1s, counted from the SYNC on), NRZI (a 0 is a change of state, a
// 1 none), and an end of packet of two bit times of SE0 followed by J. CRC5
// and CRC16 are computed, so the traffic is valid USB to any analyser.
//
// Line states: full speed idles in J = D+ high, D- low and K is the reverse;
// low speed swaps the two (J = D- high). SE0 is both lines low.
//
// Every packet is also recorded in sent(), so a test can compare what a
// decoder reports with what went onto the wire.
//
// Live form: the lines are the WireMask bits of raw pod bytes (D+ yellow
// 0x10, D- green 0x20), read with Waveform::podBytes(). Offline form: the
// lines are any two channels of a SampleWord buffer (UsbBus::channel(n)),
// read with Waveform::words().
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <vector>

#include "sim/stimulus.h"
#include "sim/waveform.h"

namespace veltra::sim {

enum class UsbSpeed { Low, Full };

// The USB 1.1 PIDs as the eight bits that follow the SYNC (the four PID
// bits and their complement).
namespace usbpid {
inline constexpr std::uint8_t Out = 0xE1;
inline constexpr std::uint8_t In = 0x69;
inline constexpr std::uint8_t Sof = 0xA5;
inline constexpr std::uint8_t Setup = 0x2D;
inline constexpr std::uint8_t Data0 = 0xC3;
inline constexpr std::uint8_t Data1 = 0x4B;
inline constexpr std::uint8_t Ack = 0xD2;
inline constexpr std::uint8_t Nak = 0x5A;
inline constexpr std::uint8_t Stall = 0x1E;
}  // namespace usbpid

// CRC5 of a token's 11 bits (address in bits 0-6, endpoint in 7-10), as the
// 5-bit field value that follows them on the wire.
std::uint8_t usbCrc5(std::uint16_t bits11);
// CRC16 of a data payload, as the 16-bit value sent low byte first.
std::uint16_t usbCrc16(std::span<const std::uint8_t> payload);

// The eight bytes of a control transfer's setup stage.
struct UsbSetupRequest {
    std::uint8_t requestType = 0;
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    std::uint16_t length = 0;
    std::array<std::uint8_t, 8> bytes() const;
};

// One packet as it went onto the wire.
struct UsbPacketRecord {
    std::uint8_t pid = 0;
    std::uint8_t address = 0;        // tokens
    std::uint8_t endpoint = 0;       // tokens
    std::uint16_t frame = 0;         // SOF
    std::vector<std::uint8_t> data;  // DATA0/DATA1 payload, CRC not included
    double startTime = 0;            // first edge of the SYNC, in seconds
    std::uint64_t startSample = 0;   // first sample that shows that edge
    bool reset = false;              // a bus reset, not a packet (pid 0)
};

class UsbBus {
  public:
    static constexpr std::uint32_t kDPlus = 0x10;   // yellow wire
    static constexpr std::uint32_t kDMinus = 0x20;  // green wire
    // The line mask of a SampleWord channel (offline form).
    static constexpr std::uint32_t channel(unsigned n) { return 1u << n; }

    // Drives the lines to J at once (the bus is idle).
    UsbBus(Waveform& wave, UsbSpeed speed, std::uint32_t dplus = kDPlus,
           std::uint32_t dminus = kDMinus);

    UsbSpeed speed() const { return speed_; }
    double bitTime() const { return bitTime_; }

    // The bus clock off nominal by offsetPpm (negative: slower, longer bits),
    // and every change of the lines moved by a random time of at most
    // jitterBits bit times either way (below 0.5; seeded), without the moves
    // adding up. Takes effect from the next bit on.
    void setClock(double offsetPpm, double jitterBits = 0.0, std::uint64_t seed = 1);
    // D+ and D- of real transceivers never cross at the same instant: where
    // both change (J to K and back), D+ changes skewSeconds after D-
    // (negative: before it), the two placed either side of the change's
    // time. The lines then pass through SE0 or SE1 for that long, which a pod
    // sees as one sample in (skew x sample rate) of such changes. Takes
    // effect from the next change on.
    void setSkew(double skewSeconds) { skew_ = skewSeconds; }
    Waveform& wave() { return wave_; }
    // The sample value of the idle bus (J) on the two lines.
    std::uint32_t idleLevels() const { return j_; }

    // Holds J (idle) or SE0 for a number of bit times.
    void idle(double bits);
    void se0(double bits);
    // Both lines high (SE1, never driven on a good bus) for a number of bit
    // times, for glitch tests.
    void se1(double bits);
    // A bus reset: SE0 for a time in seconds (USB asks for 10 ms or more;
    // decoders see one from a few microseconds), then J. Recorded in sent().
    void reset(double seconds);

    // Packets. The PID byte goes first; CRCs are appended here.
    void token(std::uint8_t pid, std::uint8_t address, std::uint8_t endpoint);
    void sof(std::uint16_t frame);
    void data(std::uint8_t pid, std::span<const std::uint8_t> payload);
    void handshake(std::uint8_t pid);
    // A packet of any bytes after the SYNC (PID and the rest, CRC included
    // by the caller); recorded by its first byte.
    void packet(std::span<const std::uint8_t> bytes);

    // The lowest level, for broken packets: line bits (before NRZI) from the
    // first SYNC bit on, stuffed when asked, then an end of packet when asked.
    void lineBits(std::span<const std::uint8_t> bits, bool stuff, bool endOfPacket = true);
    // Two bit times of SE0, then J.
    void endOfPacket();

    // Transactions. gapBits of bus time lie between the end of one packet's
    // SE0 and the next packet's SYNC (USB allows 2 to 7.5).
    void setupTransaction(std::uint8_t address, std::uint8_t endpoint,
                          const UsbSetupRequest& request, std::uint8_t handshakePid = usbpid::Ack);
    // IN answered with data and acknowledged by the host.
    void inTransaction(std::uint8_t address, std::uint8_t endpoint, std::uint8_t dataPid,
                       std::span<const std::uint8_t> payload,
                       std::uint8_t handshakePid = usbpid::Ack);
    // IN answered by NAK or STALL.
    void inRefused(std::uint8_t address, std::uint8_t endpoint, std::uint8_t handshakePid);
    void outTransaction(std::uint8_t address, std::uint8_t endpoint, std::uint8_t dataPid,
                        std::span<const std::uint8_t> payload,
                        std::uint8_t handshakePid = usbpid::Ack);

    double gapBits = 4.0;

    const std::vector<UsbPacketRecord>& sent() const { return sent_; }
    void clearSent() { sent_.clear(); }

  private:
    // Changes the lines now, or a jittered moment around now.
    void drive(std::uint32_t state);
    // lineBits; returns the time at which the first bit's change began.
    double sendBits(std::span<const std::uint8_t> bits, bool stuff, bool endOfPacket);
    void holdBits(double bits) { wave_.advance(bits * bitTime_); }
    void gap() { idle(gapBits); }
    void record(std::span<const std::uint8_t> bytes, double start);
    // PID, then the 11-bit field and its CRC5 (tokens and SOF).
    void tokenPacket(std::uint8_t pid, std::uint16_t field);

    Waveform& wave_;
    UsbSpeed speed_;
    double bitTime_;
    std::uint32_t dplus_;
    std::uint32_t dminus_;
    std::uint32_t mask_;
    std::uint32_t j_;
    std::uint32_t k_;
    double jitter_ = 0.0;    // seconds, peak
    double skew_ = 0.0;      // seconds, D+ after D-
    double lastEdge_ = 0.0;  // when the last drive() began to change a line
    std::mt19937_64 jitterRng_;
    std::vector<UsbPacketRecord> sent_;
};

// Endless, varied, seeded traffic: frames with SOF (full speed) or a
// keep-alive end of packet (low speed) every millisecond, and between them
// control transfers with standard and unknown requests, IN and OUT
// transactions with DATA0/DATA1 payloads (bytes that need much stuffing
// among them), NAKs and STALLs, with gaps that vary within what USB allows.
class UsbTraffic {
  public:
    UsbTraffic(UsbSpeed speed, double sampleRateHz, std::uint64_t seed,
               std::uint32_t dplus = UsbBus::kDPlus, std::uint32_t dminus = UsbBus::kDMinus);

    // Appends one piece of traffic: a transaction, or the frame marker when
    // the next millisecond has come.
    void step();
    // Appends traffic until the waveform reaches the given time (seconds).
    void runUntil(double seconds);

    UsbBus& bus() { return bus_; }
    Waveform& wave() { return wave_; }
    // Bus time taken by transactions and frame markers so far, in seconds.
    double busySeconds() const { return busy_; }

    // Share of bus time taken by transactions when they are due: 1.0 keeps
    // the bus busy, lower values leave more idle time.
    double load = 0.35;
    // Without frame markers (SOF or keep-alive), for tests that want only
    // transactions.
    bool frames = true;
    // Chance that a step is a bus reset of resetSeconds instead of a
    // transaction.
    double resetChance = 0.0;
    double resetSeconds = 20e-6;
    // Chance that a full-speed DATA packet carries up to 1,023 random bytes
    // (an isochronous packet) instead of up to 64.
    double longPayloadChance = 0.0;

  private:
    void transaction();
    std::vector<std::uint8_t> payload(std::size_t maxLength);
    bool longPayload();
    std::uint8_t toggle(std::uint8_t address, std::uint8_t endpoint);

    Waveform wave_;
    UsbBus bus_;
    std::mt19937_64 rng_;
    double nextFrame_ = 0.0;
    double busy_ = 0.0;
    std::uint16_t frame_ = 0;
    std::array<std::uint8_t, 128 * 16> toggles_{};
};

// The simulated pod's stimuli "usb-fs" and "usb-ls": endless UsbTraffic of
// that speed, seeded from the parameters, at their sample rate (the plug-in
// streams full speed at 24 MHz and low speed at 8 MHz).
std::unique_ptr<Stimulus> makeUsbStimulus(UsbSpeed speed, const StimulusParams& params);

}  // namespace veltra::sim
