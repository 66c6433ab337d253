// Decode1Wire: reset pulses, presence pulses and the bytes of the time slots
// after a presence pulse (least significant bit first) on one channel.
//
// Everything is timed in samples against three thresholds from the rate: a
// low of 456 us or more is a reset pulse (the rule shared with the live
// plug-in, onewire_reset.h, which says why a master's 480 us must count), one
// longer than rate / 12500 (about 80 us) a presence pulse, and a data bit is
// read rate / 66667 + 1 samples (about 15 us) after the falling edge of its
// slot. The tests are strict: a low of exactly the threshold does not count.
//
// The state changes only at edges of the line and when a count passes a
// threshold, so the walk jumps from edge to edge (NextChange over the line
// and the signals the presenter watches), stopping at the one sample where a
// running count would pass its threshold; the counts grow by the samples
// skipped. The result is that of a walk over every sample.
#include <cstdint>

#include "decoders/decode_frame.h"
#include "decoders/edge_finder.h"
#include "decoders/number_text.h"
#include "onewire_reset.h"
#include "veltra.h"

namespace veltra::decode {
namespace {

struct OneWireOptions {
    std::uint32_t bit;  // the line's bit in a sample word
    bool annotations;
    bool hex;
    char separator;  // after each byte value
};

enum class State : std::uint8_t { WaitReset, WaitPresence, Data };

// "%02X" or "%3d", then the separator.
void printByte(DecodeRun& run, const OneWireOptions& o, std::uint32_t value) {
    char text[kMaxNumberText + 1];
    char* p = o.hex ? PutHex(text, value, 2) : PutDecimal(text, value, 3);
    *p++ = o.separator;
    run.write(text, static_cast<std::size_t>(p - text));
}

// The walk over the range: the line's state between edges, and the sample
// that must be visited next.
class OneWireWalk {
  public:
    OneWireWalk(DecodeRun& run, const OneWireOptions& o)
        : run_(run),
          o_(o),
          resetThreshold_(onewire::ResetCountThreshold(rate(run))),
          slotThreshold_(rate(run) / 66667),
          presenceThreshold_(rate(run) / 12500) {}

    std::int32_t run() {
        const std::uint32_t* s = run_.samples();
        const std::uint32_t end = run_.end();
        const std::uint32_t mask = o_.bit | run_.watchMask();
        std::uint32_t i = run_.first();
        while (i < end) {
            run_.sample(i);
            const bool high = (s[i] & o_.bit) != 0;
            const bool falling = previousHigh_ && !high;
            if (state_ != State::Data)
                pulseSample(i, high, falling);
            else
                dataSample(i, high, falling);
            previousHigh_ = high;

            // Until the next change the samples repeat this one: a running
            // count grows by one a sample.
            const std::uint32_t next =
                NextChange(s, i + 1, visitLimit(i, high, end), mask, s[i] & mask);
            if (counting(high)) count_ += next - i - 1;
            i = next;
        }
        return run_.finish(i);
    }

  private:
    static std::uint32_t rate(DecodeRun& run) { return static_cast<std::uint32_t>(run.rate()); }

    // Waiting for a reset or a presence pulse: each low is measured, and
    // judged at its rising edge.
    void pulseSample(std::uint32_t i, bool high, bool falling) {
        if (falling) {
            count_ = 0;
            timing_ = true;
        } else if (!high && timing_) {
            ++count_;
        } else if (high && timing_) {
            timing_ = false;
            if (state_ == State::WaitReset && count_ > resetThreshold_) {
                state_ = State::WaitPresence;
                run_.event(i, 1);
                if (o_.annotations) {
                    run_.lineHead(i, true);
                    run_.write("Reset Pulse ", 12);
                }
            } else if (state_ == State::WaitPresence && count_ > presenceThreshold_) {
                state_ = State::Data;
                run_.event(i, 2);
                run_.lineHead(i, true);
                if (o_.annotations) run_.write("Presence Pulse ", 15);
            }
        }
    }

    // After a presence pulse: a bit is read once the low of its slot has
    // lasted past the slot threshold.
    void dataSample(std::uint32_t i, bool high, bool falling) {
        if (falling) {
            count_ = 0;
            timing_ = true;
        } else if (timing_) {
            ++count_;
            if (count_ > slotThreshold_) {
                byte_ = (byte_ >> 1) | (high ? 0x80u : 0u);
                timing_ = false;
                if (++bits_ == 8) {
                    run_.data(i, byte_, 8);
                    bits_ = 0;
                    printByte(run_, o_, byte_);
                }
            }
        } else if (!high) {
            // The low goes on after its bit was read: long enough, and the
            // whole low is judged as a possible reset at its rising edge.
            ++count_;
            if (count_ > presenceThreshold_) {
                state_ = State::WaitReset;
                bits_ = 0;
                timing_ = true;
            }
        }
    }

    // Whether a count runs on the samples that repeat this one.
    bool counting(bool high) const {
        if (state_ != State::Data) return timing_ && !high;
        return timing_ || !high;
    }

    // Where the skip to the next change must stop: the sample at which a
    // running count would pass its threshold must be visited.
    std::uint32_t visitLimit(std::uint32_t i, bool high, std::uint32_t end) const {
        if (state_ != State::Data || !(timing_ || !high)) return end;
        const std::uint32_t threshold = timing_ ? slotThreshold_ : presenceThreshold_;
        const std::uint32_t steps = threshold >= count_ ? threshold + 1 - count_ : 1;
        const std::uint64_t at = static_cast<std::uint64_t>(i) + steps;
        return at < end ? static_cast<std::uint32_t>(at) : end;
    }

    DecodeRun& run_;
    const OneWireOptions& o_;
    const std::uint32_t resetThreshold_;
    const std::uint32_t slotThreshold_;
    const std::uint32_t presenceThreshold_;

    State state_ = State::WaitReset;
    bool previousHigh_ = true;  // the line counts as high before the first sample
    bool timing_ = false;
    std::uint32_t count_ = 0;
    std::uint32_t byte_ = 0;
    int bits_ = 0;
};

}  // namespace
}  // namespace veltra::decode

extern "C" VELTRA_API int32_t Decode1Wire(const uint32_t* samples, const char* outputFile,
                                          int32_t first, int32_t end, int32_t rateCode,
                                          uint32_t channel, int32_t separator, int32_t annotations,
                                          int32_t hex, const char* protocolFile,
                                          const char* packetFile, char* errorText) {
    using namespace veltra::decode;
    DecodeRun run(FrameArgs{samples, outputFile, first, end, static_cast<uint32_t>(rateCode),
                            protocolFile, packetFile, errorText});
    if (!run.start()) return 0;
    const OneWireOptions options{1u << (channel & 31u), annotations != 0, hex != 0,
                                 separator == 2 ? ' ' : ','};
    return OneWireWalk(run, options).run();
}
