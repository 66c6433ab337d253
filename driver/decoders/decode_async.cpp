// DecodeASYNC: asynchronous serial characters on up to 16 channels at once,
// all with one baud rate and format.
//
// A character starts at a falling edge on a channel that was high on the
// sample before and whose hold-off (up to the centre of the previous
// character's stop bit) is over. Its bits are then read at once from the
// samples ahead, at the bit centres measured from that edge, so that its text
// and presenter entries come at the start edge.
//
// Start edges of all channels are found with one word-wide test per sample
// (previous levels AND NOT current levels AND the channels out of hold-off),
// and the walk jumps from change to change of the channels out of hold-off
// (NextChange), or straight to the end of a hold-off: a stretch without such
// a change can hold no start edge, and while every channel is in a
// character, the samples up to the first hold-off's end are not read at all.
//
// The bit reads of a character near the end of the range reach past it; they
// stay inside the buffer (below BigBufferLength), and a character whose bits
// would not is not decoded.
#include <algorithm>
#include <bit>
#include <cstdint>

#include "capture/capture_state.h"
#include "decoders/decode_frame.h"
#include "decoders/edge_finder.h"
#include "decoders/number_text.h"
#include "text/c_format.h"
#include "veltra.h"

namespace veltra::decode {
namespace {

// Offsets of the start bit, data, parity and stop bits from the start edge.
constexpr int kOffsets = 20;
constexpr std::uint32_t kMaxDataBits = kOffsets - 3;
constexpr std::uint64_t kNever = ~std::uint64_t{0};

struct AsyncOptions {
    std::uint32_t channelMask;  // channels 0-15 to decode
    std::uint32_t baudRate;
    std::uint32_t parity;     // 0 none, 1 mark, 2 space, 3 even, 4 odd, else skipped unchecked
    std::uint32_t dataBits;   // 1 to kMaxDataBits
    std::uint32_t separator;  // 0 none, 1 comma, 2 blank, else no character text
    bool hex;
    bool text;
    std::int32_t charsPerLine;
};

class AsyncDecoder {
  public:
    AsyncDecoder(DecodeRun& run, const AsyncOptions& o) : run_(run), o_(o), s_(run.samples()) {
        const double samplesPerBit =
            o.baudRate != 0 ? static_cast<double>(run.rate()) / static_cast<double>(o.baudRate)
                            : 0.0;
        for (int k = 0; k < kOffsets; ++k)
            offset_[k] = static_cast<std::uint32_t>(
                static_cast<std::int32_t>(k * samplesPerBit + samplesPerBit / 2.0));
        checked_ = o.parity >= 1 && o.parity <= 4;
        const std::uint32_t stopIndex = o.dataBits + 1 + (o.parity != 0 ? 1 : 0);
        stop_ = offset_[stopIndex];
        lastRead_ = offset_[o.dataBits + (checked_ ? 1 : 0)];
        capacity_ = gCapture.bigBufferLength;

        // The presenter channel follows the order of the table: the lowest
        // channel is X, the next Y.
        std::uint32_t rest = o.channelMask & 0xFFFFu;
        for (int n = 0; rest; ++n, rest &= rest - 1) {
            const int channel = std::countr_zero(rest);
            index_[channel] = n;
            earliest_[channel] = 0;
        }
    }

    std::int32_t run() {
        const std::uint32_t end = run_.end();
        const std::uint32_t mask = o_.channelMask & 0xFFFFu;
        const std::uint32_t watch = run_.watchMask();
        std::uint32_t previous = 0;  // every line counts as low before the first sample
        std::uint32_t armed = mask;  // channels out of hold-off
        std::uint32_t held = 0;
        std::uint64_t release = kNever;

        std::uint32_t i = run_.first();
        while (i < end) {
            run_.sample(i);
            const std::uint32_t w = s_[i];
            if (i >= release) {
                release = kNever;
                for (std::uint32_t h = held; h; h &= h - 1) {
                    const int channel = std::countr_zero(h);
                    if (earliest_[channel] <= i) {
                        held &= ~(1u << channel);
                        armed |= 1u << channel;
                    } else if (earliest_[channel] < release) {
                        release = earliest_[channel];
                    }
                }
            }
            // Lower channels first when several start on one sample.
            for (std::uint32_t starts = previous & ~w & armed; starts; starts &= starts - 1) {
                const int channel = std::countr_zero(starts);
                const std::uint64_t next = character(channel, i);
                earliest_[channel] = next;
                if (next > i) {
                    armed &= ~(1u << channel);
                    held |= 1u << channel;
                    if (next < release) release = next;
                }
            }
            // On to the next sample where a channel out of hold-off or a
            // watched signal changes, or where a hold-off ends; changes of
            // the channels in hold-off are of no interest until then.
            const std::uint32_t scan = armed | watch;
            const std::uint32_t limit = release < end ? static_cast<std::uint32_t>(release) : end;
            const std::uint32_t next =
                scan ? NextChange(s_, i + 1, limit, scan, w & scan) : std::max(limit, i + 1);
            previous = next > i + 1 && next < end ? s_[next - 1] & mask : w & mask;
            i = next;
        }
        return run_.finish(i);
    }

  private:
    // Decodes the character whose start edge is at sample i; returns the
    // earliest sample of the channel's next start.
    std::uint64_t character(int channel, std::uint32_t i) {
        if (static_cast<std::uint64_t>(i) + lastRead_ >= capacity_)
            return kNever;  // bits past the buffer
        const std::uint32_t bit = 1u << channel;
        // Without branches, so that the reads (far apart, often not in the
        // cache yet) overlap.
        std::uint32_t value = 0;
        for (std::uint32_t k = 1; k <= o_.dataBits; ++k)
            value |= ((s_[i + offset_[k]] >> channel) & 1u) << (k - 1);

        const int n = index_[channel];
        if (n == 0)
            presenterChannel_ = 1;
        else if (n == 1)
            presenterChannel_ = 2;
        if (checked_) {
            const bool level = (s_[i + offset_[o_.dataBits + 1]] & bit) != 0;
            const bool oddOnes = (std::popcount(value) & 1) != 0;
            bool error = false;
            switch (o_.parity) {
                case 1:
                    error = !level;
                    break;
                case 2:
                    error = level;
                    break;
                case 3:
                    error = level != oddOnes;
                    break;
                default:
                    error = level == oddOnes;
                    break;
            }
            if (error) run_.event(i, 1, presenterChannel_);
        }
        run_.data(i, value, o_.dataBits > 8 ? static_cast<std::int32_t>(o_.dataBits) : 8,
                  presenterChannel_);

        ++lineCount_;
        if (n != lastPrinter_ || lineCount_ >= o_.charsPerLine) {
            const bool comma = !o_.text && o_.separator == 1;
            run_.print(comma ? "\n%s %s, CH%d," : "\n%s %s, CH%d ",
                       FormatDecodeTime(i, run_.rate()), DecodeLabel(), channel);
            lineCount_ = 0;
            lastPrinter_ = n;
        }
        printCharacter(value);
        return static_cast<std::uint64_t>(i) + stop_;
    }

    void printCharacter(std::uint32_t value) {
        if (o_.separator > 2) return;
        // The character itself, "%02X" or "%3d".
        char text[kMaxNumberText + 1];
        char* p = text;
        if (o_.text)
            *p++ = static_cast<char>(value);
        else
            p = o_.hex ? PutHex(p, value, 2) : PutDecimal(p, value, 3);
        if (o_.separator == 1)
            *p++ = ',';
        else if (o_.separator == 2)
            *p++ = ' ';
        run_.write(text, static_cast<std::size_t>(p - text));
    }

    DecodeRun& run_;
    const AsyncOptions o_;
    const std::uint32_t* s_;
    std::uint32_t offset_[kOffsets];
    bool checked_ = false;
    std::uint32_t stop_ = 0;
    std::uint32_t lastRead_ = 0;
    std::uint64_t capacity_ = 0;
    int index_[16] = {};
    std::uint64_t earliest_[16] = {};
    std::uint8_t presenterChannel_ = 1;
    int lastPrinter_ = -1;
    std::int32_t lineCount_ = 0;
};

}  // namespace
}  // namespace veltra::decode

extern "C" VELTRA_API int32_t DecodeASYNC(const uint32_t* samples, const char* outputFile,
                                          int32_t first, int32_t end, int32_t rateCode,
                                          uint32_t channelMask, uint32_t baudRate, uint32_t parity,
                                          uint32_t dataBits, uint32_t separator, uint32_t hex,
                                          uint32_t text, int32_t charsPerLine,
                                          const char* protocolFile, const char* packetFile,
                                          char* errorText) {
    using namespace veltra::decode;
    // The count indexes the table of bit-centre offsets: data bits, parity
    // and stop must fit in it. Refused before anything is created.
    const std::uint32_t bits = dataBits & 0xFFu;
    if (bits < 1 || bits > kMaxDataBits) {
        if (errorText)
            veltra::text::cformat(errorText, kErrorTextSize,
                                  "Data bits per character must be 1 to %u, not %u",
                                  static_cast<unsigned>(kMaxDataBits), static_cast<unsigned>(bits));
        return 0;
    }
    DecodeRun run(FrameArgs{samples, outputFile, first, end, static_cast<uint32_t>(rateCode),
                            protocolFile, packetFile, errorText});
    if (!run.start()) return 0;
    const AsyncOptions options{channelMask, baudRate, parity,    bits,
                               separator,   hex != 0, text != 0, charsPerLine};
    AsyncDecoder decoder(run, options);
    return decoder.run();
}
