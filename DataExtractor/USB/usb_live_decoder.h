// The live USB decoder: bit recovery from the D+ (0x10) and D- (0x20) bits
// of raw pod samples at 24 MHz (full speed, 2 samples a bit) or 8 MHz (low
// speed, 5 1/3 samples a bit), then the shared packet layer (usb_packet.h),
// then the extractor's text.
//
// It works on a SampleWindow of two 65,536-byte halves: each call searches
// the first half for packets, follows a packet that starts there into the
// second half, and carries its resume point and line state to the next call,
// for which the caller has moved the second half into the first.
//
// The plug-in keeps one LiveDecoder in static storage; tests make their own.
// The output goes through a LiveOutput, so tests can see it without the
// skeleton's ring.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "live_output.h"
#include "rate_code.h"
#include "sample_window.h"
#include "text/fixed_format.h"
#include "usb_packet_reader.h"

namespace veltra::usb {

struct Unstuffer;
struct BitStep;
enum class ClockLean : std::uint8_t;

inline constexpr std::size_t kWindowBytes = extractor::SampleWindow::kBytes;
inline constexpr std::uint32_t kHalfBytes = extractor::SampleWindow::kHalfBytes;

// The stream's rate: 24 MHz at full speed, 8 MHz at low speed.
inline constexpr std::uint32_t kFullSpeedRateCode = rateCodeOf(24'000'000);
inline constexpr std::uint32_t kLowSpeedRateCode = rateCodeOf(8'000'000);

struct LiveOptions {
    bool fullSpeed = true;
    bool showSof = false;
    bool decimal = false;
    bool raw = false;
    bool timestamps = true;
    std::uint32_t endpointFilter = 999;  // 999: any
    std::uint32_t addressFilter = 999;   // 999: any
    // Accepted and kept, without effect on the output.
    std::uint8_t unused5 = 0, unused7 = 0, unused8 = 0;
};

using extractor::LiveOutput;

class LiveDecoder {
  public:
    explicit LiveDecoder(LiveOutput& out) : out_(out) {}

    // The SampleWindow: 131,072 bytes; the caller fills the second half.
    extractor::SampleWindow& sampleWindow() { return window_; }
    std::uint8_t* window() { return window_.data(); }

    // Stores the options, fills the window with 0xFF, sets the idle line
    // state (D+ high, D- low), the resume point 0 and the sample counter 0.
    // The SETUP flag and the last token's fields are kept.
    void reset(const LiveOptions& options);

    // Decodes the packets that start in the first half of the window.
    void decode();

    // For tests: the full-speed recovery takes eight plain bits at a time
    // where it can; off, it goes bit by bit everywhere (the same result).
    void setWideBits(bool on) { wideBits_ = on; }
    // For tests: the tracked reading on real lines takes eight bits at a
    // time also where the lines cross at bit centres or a bit is cut short,
    // and finds the SYNC's changes from masks of its samples; off, it goes
    // bit by bit there, and sample by sample (the same result).
    void setTrackedWide(bool on) { trackedWide_ = on; }
    // For tests: the bus clock (drift of the bit period, in 1/65,536 of a
    // sample) that the tracked reading's last DATA packet ended on.
    std::int32_t trackedBusClock() const { return busDrift_; }
    // For tests: a second reading given up early is read whole again before
    // its text even where it has none (the same result).
    void setReadTextlessWhole(bool on) { readTextlessWhole_ = on; }
    // For tests: a first reading whose SYNC is bad and whose clock slipped
    // is followed to its end without its bits; off, it keeps them all (the
    // same result).
    void setSkimBadSync(bool on) { skimBadSync_ = on; }
    // For tests: a first reading whose PID names no packet and whose clock
    // slipped is followed to its end without its bits; off, it keeps them
    // all (the same result).
    void setSkimUnknownPid(bool on) { skimUnknownPid_ = on; }
    // For tests: no start's test is taken from the path that the traces of
    // the starts before took, each is tested on its own (the same result).
    void testEveryStartAlone() { reader_.testEveryStartAlone(); }
    std::uint32_t carriedStart() const { return carried_; }
    std::uint64_t sampleCounter() const { return counter_; }

  private:
    enum class Recovery { Ended, Restart, Abandoned };

    Recovery recoverLowSpeed(std::uint32_t start, std::uint32_t& b, std::size_t& count,
                             Unstuffer& u);
    Recovery recoverFullSpeedFirst(std::uint32_t start, std::uint32_t& b, std::size_t& count,
                                   Unstuffer& u, bool& slipped);
    Recovery recoverFullSpeed(std::uint32_t start, ClockLean lean, std::uint32_t& b,
                              std::size_t& count, Unstuffer& u, bool& otherMayDiffer);
    std::size_t codesBeforeNextLook(const std::uint8_t* bits, std::size_t stored, std::size_t n,
                                    bool slipped) const;
    Recovery giveUpFullSpeedAt(std::uint32_t p, std::uint32_t& b);
    Recovery skimFullSpeed(std::uint32_t p, ClockLean lean, std::size_t n, std::uint32_t& b,
                           std::size_t& count, Unstuffer& u);
    Recovery endFullSpeedPacket(std::uint32_t p, std::size_t n, std::uint32_t& b,
                                std::size_t& count, Unstuffer& u);
    Recovery endFullSpeedPacketInPlace(std::uint32_t p, std::size_t n, std::uint32_t& b,
                                       std::size_t& count, Unstuffer& u);
    Recovery endFullSpeedPacketAt(std::uint32_t q, std::size_t n, std::uint32_t& b,
                                  std::size_t& count, Unstuffer& u);
    bool skipToRest(std::uint32_t start, std::uint32_t& b, std::uint32_t& next);
    std::uint32_t passStartsOfNoise(std::uint32_t start, std::uint32_t& b, bool known);
    // What the tracked grid made of a start: a packet taken, a token or
    // handshake that checks but needs the grid's reading to confirm it, a
    // packet that does not check, or no packet (no SYNC and known PID, or
    // lines that it cannot read).
    enum class Tracked { Taken, Short, NotWhole, NotPacket };
    // clock: the bus clock the grid starts from, as the drift of its bit
    // period (0: the nominal rate).
    Tracked readTracked(std::uint32_t start, std::uint8_t idle, ClockLean lean, std::int32_t clock,
                        std::uint32_t& b, std::size_t& count, Unstuffer& u);
    bool takeTrackedShort(std::uint32_t& b, std::size_t& count, Unstuffer& u);
    bool gridReadsPlainly(std::uint32_t start, std::uint8_t idle, std::size_t count);
    struct Aside {
        std::size_t count;
        std::uint8_t prev;
        bool setup;
    };
    Aside keepAside(std::size_t count);
    void restore(const Aside& aside);
    Tracked readTrackedEitherLean(std::uint32_t start, std::uint8_t idle, std::uint32_t& b,
                                  std::size_t& count, Unstuffer& u);
    bool checkOrReadAgain(std::uint32_t start, std::uint8_t idle, bool slipped, std::uint32_t& b,
                          std::size_t& count, Unstuffer& u);
    bool cutReadingShowsNothing(const std::uint8_t* bits, const PacketReader::Reading& r) const;
    void handlePacket(std::uint32_t start, std::size_t bits, bool whole);
    void appendMark(bool whole) {
        if (!whole) append(",CRC ERROR");
    }
    // Text added to the packet's; what would go beyond the buffer is cut off
    // (never: the buffer holds the longest packet's text).
    void append(const char* s, std::size_t n) {
        if (n > sizeof text_ - used_) n = sizeof text_ - used_;
        std::memcpy(text_ + used_, s, n);
        used_ += n;
    }
    // A literal's text, copied as a whole where it fits (nearly always).
    template <std::size_t N>
    void append(const char (&s)[N]) {
        constexpr std::size_t n = N - 1;
        if (n > sizeof text_ - used_) return append(s, n);
        std::memcpy(text_ + used_, s, n);
        used_ += n;
    }
    template <std::size_t N>
    void appendNumber(const char (&label)[N], std::uint32_t v) {
        append(label);
        appendNumber(v);
    }
    void appendNumber(std::uint32_t v);
    void appendTime(std::uint32_t start);
    void appendDataBytes(std::size_t count);
    void flush();
    bool filtersPass(std::uint32_t address, std::uint32_t endpoint) const {
        return (opt_.endpointFilter == 999 || opt_.endpointFilter == endpoint) &&
               (opt_.addressFilter == 999 || opt_.addressFilter == address);
    }

    LiveOutput& out_;
    LiveOptions opt_;

    // Line levels (sample & 0x30) of the last decided bit, or of the idle
    // bus, that the next change is measured against.
    std::uint8_t prev_ = 0x10;
    std::uint32_t carried_ = 0;
    std::uint64_t counter_ = 0;
    bool setup_ = false;
    bool wideBits_ = true;
    bool trackedWide_ = true;
    bool readTextlessWhole_ = false;
    bool skimBadSync_ = true;
    bool skimUnknownPid_ = true;
    // The lean of the full-speed bit clock that read the last slipped packet
    // whole (value 0, the late lean, after a reset; see usb_bit_clock.h),
    // tried first on the next one.
    ClockLean lean_{};
    // What the packet in hand was read from, for a reading with another lean.
    std::uint8_t prevBefore_ = 0x10;
    bool setupBefore_ = false;
    // The last start read was a whole packet.
    bool lastWhole_ = false;
    // Where no end of packet begins, for the readings of a start.
    EndOfPacketSearch endOfPacket_;
    // The grid slipped on the lines lately: packets are read by the tracked
    // grid first, and one DATA packet in 64 that it takes by the grid as
    // well, whose reading tells whether the lines still need it.
    bool tracked_ = false;
    std::uint32_t trackedReadings_ = 0;
    ClockLean trackedLean_{};
    // The last tracked reading found a DATA PID; the bus clock (drift) that
    // the last DATA packet taken ended on.
    bool trackedData_ = false;
    std::int32_t busDrift_ = 0;
    // The last tracked reading that did not check met a tie that the other
    // lean decides otherwise (without one, that lean reads the same).
    bool leansDiffer_ = false;
    // A token or handshake that the tracked grid read whole, and where its
    // reading left the search.
    struct TrackedShort {
        std::uint8_t bits[64];
        Unstuffer u;
        std::size_t count;
        std::uint32_t b;
        std::uint8_t prev;
    } short_{};
    std::uint32_t lastAddress_ = 0;
    std::uint32_t lastEndpoint_ = 0;
    // A token or DATA packet's text has no line end yet (its handshake ends
    // the line); a token that follows begins a new line.
    bool lineOpen_ = false;

    // The packet's bits after unstuffing (index 0-7 SYNC, 8-15 PID, then the
    // payload). A packet holds at most 9,001 codes; the array leaves room.
    std::uint8_t bits_[100'000];
    // The first reading's bits while another lean reads the packet (a
    // full-speed packet's at most 9,000 codes and its end of packet).
    std::uint8_t firstBits_[9'016];
    char text_[10'000];
    // The time stamps' text ("%f" of the sample's time in seconds) at the
    // stream's rate, set by reset().
    text::SampleTimeFormat time_;
    // The second reading of a full-speed packet that slipped or does not
    // check.
    PacketReader reader_{2.0};
    std::size_t used_ = 0;
    // Last, so that a read beyond the window leaves the object.
    extractor::SampleWindow window_;
};

}  // namespace veltra::usb
