// The live asynchronous-serial decoder: up to eight UART lines of raw pod
// samples, all with one baud rate and format, decoded block by block into a
// queue of events in time order (the characters, and every change of the
// lines that are not watched).
//
// It works on a SampleWindow: each call decodes the first half and looks
// ahead into the second for the rest of a character that starts near the end
// of the block; each line carries its level and resume point to the next
// call, for which the caller has moved the second half into the first.
//
// The plug-in keeps one LiveDecoder in static storage; tests make their own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "VeltraAsync.h"
#include "sample_window.h"

namespace veltra::async {

inline constexpr unsigned kMaxChannels = 8;
inline constexpr unsigned kOffsets = 20;  // bit middles 0 to 19 of a character
inline constexpr std::uint32_t kBlockSamples = 65'536;
inline constexpr std::size_t kListCapacity = 196'608;
inline constexpr std::uint32_t kQueueCapacity = 3'000'000;

enum : std::uint8_t { kEventOtherLines = 0, kEventCharacter = 1 };
enum : std::uint8_t { kParityError = 0x01, kFramingError = 0x02 };
enum : std::uint8_t {
    kParityNone = 0,
    kParityMark = 1,
    kParitySpace = 2,
    kParityEven = 3,
    kParityOdd = 4
};

static_assert(sizeof(AsyncEvent) == 16, "an AsyncEvent is 16 bytes");

// One watched line. Every entry of a table carries the same rate and format.
struct AsyncChannel {
    std::uint8_t line = 0;  // sample bit 1 << line
    std::uint32_t baud = 0;
    std::uint8_t dataBits = 8;
    std::uint8_t parity = kParityNone;
    std::uint8_t stopCode = 2;  // 2 one, 3 one and a half, 4 two stop bits
    std::uint8_t msbFirst = 0;
};

struct AsyncFormat {
    std::uint32_t baud = 9600;
    std::uint32_t dataBits = 8;
    std::uint32_t parity = kParityNone;
    std::uint32_t stopCode = 2;
};

// The stream's rate for a baud rate: the RateCode and the sample rate in Hz.
struct AsyncRate {
    std::uint32_t rateCode;
    std::uint32_t sampleRate;
};
AsyncRate RateForBaud(std::uint32_t baud);

// The baud rates that a start accepts. Above 24,000,000 baud a bit is shorter
// than one sample even at the pod's top rate; at 0 there is no bit time. The
// decoder itself takes any rate, but at either end it fills the output with
// zero characters.
inline constexpr std::uint32_t kMaxBaud = 24'000'000;
constexpr bool BaudFollowed(std::uint32_t baud) {
    return baud != 0 && baud <= kMaxBaud;
}

// Index of the bit middle at which the stop bit is tested: the first stop
// bit for one and one and a half, the second for two.
inline std::uint32_t StopBitIndex(std::uint32_t dataBits, std::uint32_t parity,
                                  std::uint32_t stopCode) {
    return dataBits + stopCode / 2 + (parity != kParityNone ? 1 : 0);
}

// True when `channels` lines of this format at this sample rate decode
// without reading past the window's second half and without a block ever
// giving more events than the per-block list holds. A character needs its
// bit middles up to the parity bit and the tested stop bit inside the window;
// after a character the scan of its line goes on past that stop bit, so a
// line gives at most one character per (stop-bit offset + 1) samples.
bool FormatFits(const AsyncFormat& format, std::uint32_t sampleRate, unsigned channels);

// The ring of events between the decoder and its readers (one place always
// stays free). Its storage is allocated once, when it is made.
class EventQueue {
  public:
    EventQueue();
    std::uint32_t count() const {
        return write_ >= read_ ? write_ - read_ : kQueueCapacity - read_ + write_;
    }
    // 0 and "Buffer Full" on the standard output when full (the event is
    // dropped); else 1.
    int put(const AsyncEvent& event);
    // 0 when empty; else copies the oldest event, removes it and returns 1.
    int take(AsyncEvent& event);
    void clear() { read_ = write_ = 0; }

  private:
    std::unique_ptr<AsyncEvent[]> ring_;
    std::uint32_t write_ = 0;
    std::uint32_t read_ = 0;
};

class LiveDecoder {
  public:
    LiveDecoder();

    // The SampleWindow; the caller fills the second half.
    extractor::SampleWindow& window() { return window_; }

    // Builds the channel table: one entry per set bit of the mask, lowest
    // line first, all with this format. Returns the number of entries.
    unsigned setChannels(std::uint8_t mask, const AsyncFormat& format, bool msbFirst);
    const AsyncChannel& channel(unsigned c) const { return table_[c]; }

    // Decodes the first `count` lines of the table at sampleRate Hz from now
    // on: fills the window with 0xFF, clears every line's state, empties the
    // queue and the sample counter. A format that FormatFits refuses decodes
    // no characters (the unwatched lines are still followed).
    void reset(std::uint32_t count, std::uint32_t sampleRate);

    // Decodes the first half of the window into the queue.
    void decode();

    EventQueue& queue() { return queue_; }
    std::uint32_t sampleRate() const { return sampleRate_; }
    std::uint64_t sampleCounter() const { return counter_; }
    std::uint32_t resumeIndex(unsigned c) const { return state_[c].resume; }
    std::uint32_t offset(unsigned c, unsigned k) const { return state_[c].offsets[k]; }

  private:
    struct LineState {
        std::uint8_t level = 0;
        std::uint32_t resume = 0;
        double bitTime = 0;
        std::array<std::uint32_t, kOffsets> offsets{};
        std::uint8_t flags = 0;
    };

    std::size_t scanLine(unsigned c, std::size_t n);
    void append(std::size_t& n, const AsyncEvent& e) {
        if (n < kListCapacity) list_[n++] = e;  // FormatFits keeps within it
    }

    std::array<AsyncChannel, kMaxChannels> table_{};
    std::array<LineState, kMaxChannels> state_{};
    std::uint32_t count_ = 0;
    std::uint32_t sampleRate_ = 0;
    bool decodable_ = false;
    std::uint8_t otherMask_ = 0xFF;
    std::uint8_t otherValue_ = 0xFF;
    std::uint64_t counter_ = 0;

    std::unique_ptr<AsyncEvent[]> list_;
    EventQueue queue_;
    extractor::SampleWindow window_;
};

// The text of one character as the worker thread prints it:
// "\n%f,TX,%02X,  ," for channel 0, "\n%f,RX,  ,%02X," for the others.
// Writes at most size bytes (terminated) and returns the length.
std::size_t FormatCharacter(char* buf, std::size_t size, const AsyncEvent& event,
                            std::uint32_t sampleRate);

}  // namespace veltra::async
