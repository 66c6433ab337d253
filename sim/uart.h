// Asynchronous serial (UART) traffic on one or more lines at once, for the
// live and offline asynchronous-serial decoders.
//
// Each line idles high. A character is a start bit (low), 5 to 8 data bits
// (least significant first unless the format says otherwise), an optional
// parity bit (mark, space, even or odd) and 1, 1.5 or 2 stop bits (high). All
// lines of a UartBus share one format; their characters may overlap in time
// in any way, so UartBus keeps each line's changes until they are written
// onto the Waveform in time order (runUntil).
//
// Faults, on request per character: a wrong parity bit, or low stop bits (a
// framing error; the line then rises at the end of the stop time and stays
// high for one more bit time, so that the next start bit shows). A break
// holds a line low for longer than a character.
//
// The wires are WireMask bits for raw pod bytes or channel bits for
// SampleWord buffers (UartBus::channels), any of channels 0-15.
//
// Every character is recorded in sent(), so a test can compare what a decoder
// reports with what went onto the wire.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <random>
#include <vector>

#include "sim/stimulus.h"
#include "sim/waveform.h"

namespace veltra::sim {

// Parity and stop codes as the asynchronous-serial extractor takes them.
enum class UartParity : std::uint8_t { None = 0, Mark = 1, Space = 2, Even = 3, Odd = 4 };
enum class UartStop : std::uint8_t { One = 2, OneAndHalf = 3, Two = 4 };

struct UartFormat {
    double baud = 9600;
    unsigned dataBits = 8;  // 5 to 8
    UartParity parity = UartParity::None;
    UartStop stop = UartStop::One;
    bool msbFirst = false;

    // The stop time in bit times: 1, 1.5 or 2.
    double stopBits() const;
    // Bits of a character, start and stop bits included.
    double bitsPerChar() const;
    // The parity bit that a correct sender puts after these data bits.
    bool parityBit(std::uint32_t value) const;
};

struct UartChar {
    unsigned line = 0;              // index into the bus's wires
    std::uint32_t value = 0;        // the data bits (dataBits wide)
    bool parityError = false;       // the parity bit was sent inverted
    bool framingError = false;      // the stop bits were sent low
    bool isBreak = false;           // a break (value 0): the line held low
    double startTime = 0;           // falling edge of the start bit, seconds
    std::uint64_t startSample = 0;  // first sample that shows that edge
};

class UartBus {
  public:
    // Wires: the WireMask bits (raw pod bytes) or channel bits (SampleWords)
    // of the lines, line 0 first. Drives them all high at once.
    UartBus(Waveform& wave, const UartFormat& format, std::vector<std::uint32_t> wires);

    // The offline form: the channel bits of SampleWord channels (0-15), in
    // line order.
    static std::vector<std::uint32_t> channels(std::initializer_list<unsigned> numbers);

    const UartFormat& format() const { return format_; }
    double bitTime() const { return 1.0 / format_.baud; }
    std::size_t lines() const { return wires_.size(); }

    // Queues a character on a line. It starts at time `at`, or later when the
    // line is still busy with its previous character or that time has already
    // been written onto the waveform. Returns the start time.
    double send(unsigned line, std::uint32_t value, double at = 0, bool parityError = false,
                bool framingError = false);
    // Queues a break: the line low for `bits` bit times from `at` (or when
    // the line is free), then high; the line counts as busy for one more bit
    // time, so that the next start bit shows. Recorded in sent() with value 0.
    double sendBreak(unsigned line, double bits, double at = 0);
    // When the line's last queued character is over.
    double lineFree(unsigned line) const { return busyUntil_.at(line); }
    // When every queued character is over.
    double allFree() const;

    // Writes every change up to time t onto the waveform, in time order, and
    // holds the levels until t.
    void runUntil(double t);
    // Writes every queued character.
    void finish() { runUntil(allFree()); }

    const std::vector<UartChar>& sent() const { return sent_; }
    void clearSent() { sent_.clear(); }

  private:
    struct Change {
        double time;
        std::uint32_t wire;
        bool high;
    };

    Waveform& wave_;
    UartFormat format_;
    std::vector<std::uint32_t> wires_;
    std::vector<double> busyUntil_;
    std::vector<Change> pending_;  // in the order queued; sorted when written
    double written_ = 0;
    std::vector<UartChar> sent_;
};

// Seeded random traffic on every line of a bus: bytes of any value (masked
// to the data bits), idle gaps from none to a few character times, now and
// then characters on several lines starting at the same moment. Appends
// characters until every line is busy up to `until` (seconds).
// faultRate: the share of characters sent with a parity error, and
// independently with a framing error.
void randomUartTraffic(UartBus& bus, std::mt19937& rng, double until, double faultRate = 0);

// The simulated pod's "async" stimulus: endless random 8N1 traffic at 9,600
// baud, TX on yellow (0x10) and RX on green (0x20).
std::unique_ptr<Stimulus> makeAsyncStimulus(const StimulusParams& params);

}  // namespace veltra::sim
