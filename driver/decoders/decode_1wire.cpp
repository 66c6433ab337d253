// Decode1Wire: reset pulses, presence pulses and the bytes of the time slots
// after a presence pulse (least significant bit first) on one channel.
//
// Everything is timed in samples against three thresholds from the rate: a
// low longer than rate / 2083 samples (about 480 us) is a reset pulse, one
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
#include "veltra.h"

namespace veltra::decode {
namespace {

struct OneWireOptions {
    std::uint32_t bit;  // the line's bit in a sample word
    bool annotations;
    bool hex;
    char separator;     // after each byte value
};

enum class State : std::uint8_t { WaitReset, WaitPresence, Data };

// "%02X" or "%3d", then the separator.
void printByte(DecodeRun& run, const OneWireOptions& o, std::uint32_t value) {
    char text[kMaxNumberText + 1];
    char* p = o.hex ? PutHex(text, value, 2) : PutDecimal(text, value, 3);
    *p++ = o.separator;
    run.write(text, static_cast<std::size_t>(p - text));
}

std::int32_t decode1Wire(DecodeRun& run, const OneWireOptions& o) {
    const std::uint32_t* s = run.samples();
    const std::uint32_t end = run.end();
    const auto rate = static_cast<std::uint32_t>(run.rate());
    const std::uint32_t resetThreshold = rate / 2083;
    const std::uint32_t slotThreshold = rate / 66667;
    const std::uint32_t presenceThreshold = rate / 12500;
    const std::uint32_t mask = o.bit | run.watchMask();

    State state = State::WaitReset;
    bool previousHigh = true;  // the line counts as high before the first sample
    bool timing = false;
    std::uint32_t count = 0;
    std::uint32_t byte = 0;
    int bits = 0;

    std::uint32_t i = run.first();
    while (i < end) {
        run.sample(i);
        const bool high = (s[i] & o.bit) != 0;
        const bool falling = previousHigh && !high;
        if (state != State::Data) {
            if (falling) {
                count = 0;
                timing = true;
            } else if (!high && timing) {
                ++count;
            } else if (high && timing) {
                timing = false;
                if (state == State::WaitReset && count > resetThreshold) {
                    state = State::WaitPresence;
                    run.event(i, 1);
                    if (o.annotations) {
                        run.lineHead(i, true);
                        run.write("Reset Pulse ", 12);
                    }
                } else if (state == State::WaitPresence && count > presenceThreshold) {
                    state = State::Data;
                    run.event(i, 2);
                    run.lineHead(i, true);
                    if (o.annotations) run.write("Presence Pulse ", 15);
                }
            }
        } else {
            if (falling) {
                count = 0;
                timing = true;
            } else if (timing) {
                ++count;
                if (count > slotThreshold) {
                    byte = (byte >> 1) | (high ? 0x80u : 0u);
                    timing = false;
                    if (++bits == 8) {
                        run.data(i, byte, 8);
                        bits = 0;
                        printByte(run, o, byte);
                    }
                }
            } else if (!high) {
                // The low goes on after its bit was read: long enough, and the
                // whole low is judged as a possible reset at its rising edge.
                ++count;
                if (count > presenceThreshold) {
                    state = State::WaitReset;
                    bits = 0;
                    timing = true;
                }
            }
        }
        previousHigh = high;

        // Until the next change the samples repeat this one: a running count
        // grows by one a sample, and the sample where it would pass its
        // threshold must be visited.
        bool counting = false;
        std::uint64_t limit = end;
        auto stopAt = [&](std::uint32_t threshold) {
            const std::uint32_t steps = threshold >= count ? threshold + 1 - count : 1;
            if (static_cast<std::uint64_t>(i) + steps < limit) limit = static_cast<std::uint64_t>(i) + steps;
        };
        if (state != State::Data) {
            counting = timing && !high;
        } else if (timing) {
            counting = true;
            stopAt(slotThreshold);
        } else if (!high) {
            counting = true;
            stopAt(presenceThreshold);
        }
        const std::uint32_t next = NextChange(s, i + 1, static_cast<std::uint32_t>(limit), mask, s[i] & mask);
        if (counting) count += next - i - 1;
        i = next;
    }
    return run.finish(i);
}

}  // namespace
}  // namespace veltra::decode

extern "C" VELTRA_API int32_t Decode1Wire(const uint32_t* samples, const char* outputFile, int32_t first, int32_t end,
                                          int32_t rateCode, uint32_t channel, int32_t separator, int32_t annotations,
                                          int32_t hex, const char* protocolFile, const char* packetFile,
                                          char* errorText) {
    using namespace veltra::decode;
    DecodeRun run(FrameArgs{samples, outputFile, first, end, static_cast<uint32_t>(rateCode), protocolFile,
                            packetFile, errorText});
    if (!run.start()) return 0;
    const OneWireOptions options{1u << (channel & 31u), annotations != 0, hex != 0, separator == 2 ? ' ' : ','};
    return decode1Wire(run, options);
}
