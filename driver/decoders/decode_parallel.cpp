// DecodeParallel: a parallel bus of up to 16 channels (a mask) packed into
// one word, lowest selected channel in bit 0, taken at every sample or at the
// chosen edge of a clock channel, and written a chosen count of words per
// line; every word also goes to the presenter on channel 1.
//
// Unclocked, every sample gives a word, so the text is made with the fast
// number formatter into a batch and written in large pieces. Clocked, only
// clock edges matter, and the walk goes from edge to edge (and to the edges
// of the signals the presenter watches).
#include <bit>
#include <cstdint>
#include <cstring>

#include "decoders/decode_frame.h"
#include "decoders/edge_finder.h"
#include "decoders/number_text.h"
#include "decoders/text_batch.h"
#include "veltra.h"

namespace veltra::decode {
namespace {

struct ParallelOptions {
    std::uint32_t mask;  // bits 0-15 only
    unsigned clockShift;
    bool clocked;
    std::int32_t edge;  // 1 rising, 0 falling, other: no word when clocked
    bool blanks;        // separator 2
    bool hex;
    std::uint32_t wordsPerLine;  // compared as unsigned; 0 acts as 1
};

// The word of a sample by two table look-ups, one per byte of channels.
class Packer {
  public:
    explicit Packer(std::uint32_t mask) {
        const unsigned lowWidth = static_cast<unsigned>(std::popcount(mask & 0xFFu));
        for (std::uint32_t b = 0; b < 256; ++b) {
            low_[b] = static_cast<std::uint16_t>(gather(b, mask & 0xFFu));
            high_[b] = static_cast<std::uint16_t>(gather(b, (mask >> 8) & 0xFFu) << lowWidth);
        }
    }
    std::uint32_t word(std::uint32_t sample) const {
        return low_[sample & 0xFFu] | high_[(sample >> 8) & 0xFFu];
    }

  private:
    static std::uint32_t gather(std::uint32_t value, std::uint32_t mask) {
        std::uint32_t out = 0;
        unsigned bit = 0;
        for (unsigned n = 0; n < 8; ++n) {
            if (!(mask & (1u << n))) continue;
            if (value & (1u << n)) out |= 1u << bit;
            ++bit;
        }
        return out;
    }
    std::uint16_t low_[256];
    std::uint16_t high_[256];
};

// The value format by width: hexadecimal digits 1 to 4, decimal places 1, 2,
// 4 and 5, then the separator.
struct ValueFormat {
    bool hex;
    int digits;
    char separator;
};

// The walk over the range, the same for both modes but for the choice of the
// samples that give a word. The counters stay in locals (whose addresses are
// not taken) so that the text written through char pointers does not make
// the compiler reload them at every sample.
template <bool kClocked>
std::uint32_t walk(DecodeRun& run, const ParallelOptions& o, const ValueFormat& f, unsigned width,
                   TextBatch& batch) {
    const std::uint32_t* s = run.samples();
    const std::uint32_t end = run.end();
    const Packer packer(o.mask);
    // Entries carry the text offset of the start of their sample, so with a
    // presenter the batch is written out after every word.
    const bool presenter = run.presenter();
    const std::uint32_t perLine = o.wordsPerLine;

    std::uint32_t inLine = 0;
    bool any = false;
    // The text of the last value: a bus holds each value for many samples.
    std::uint32_t lastValue = 0xFFFFFFFF;
    char valueText[kMaxNumberText + 2];
    std::size_t valueLength = 0;

    const std::uint32_t clock = 1u << o.clockShift;
    const std::uint32_t changeMask = clock | run.watchMask();
    const bool takes = o.edge == 0 || o.edge == 1;
    const std::uint32_t wanted = o.edge == 1 ? clock : 0u;

    std::uint32_t i = run.first();
    // The first sample has no sample before it in the range: no edge.
    std::uint32_t previous = i < end ? s[i] & clock : 0u;
    while (i < end) {
        run.sample(i);
        const std::uint32_t w = s[i];
        bool gives = true;
        std::uint32_t next = i + 1;
        if constexpr (kClocked) {
            const std::uint32_t level = w & clock;
            gives = takes && level != previous && level == wanted;
            previous = level;
            next = NextChange(s, i + 1, end, changeMask, w & changeMask);
        }
        if (gives) {
            const std::uint32_t value = packer.word(w);
            if (value != lastValue) {
                char* p = f.hex ? PutHex(valueText, value, f.digits)
                                : PutDecimal(valueText, value, f.digits);
                *p++ = f.separator;
                valueLength = static_cast<std::size_t>(p - valueText);
                lastValue = value;
            }
            ++inLine;
            if (!any || inLine >= perLine) {
                batch.lineHead(i, any);
                inLine = 0;
                any = true;
            }
            char* p = batch.room(sizeof valueText);
            std::memcpy(p, valueText, sizeof valueText);
            batch.commit(p + valueLength);
            if (presenter) {
                batch.flush();
                run.dataAtCopy(i, value, static_cast<std::int32_t>(width), 1);
            }
        }
        i = next;
    }
    return i;
}

std::int32_t decodeParallel(DecodeRun& run, const ParallelOptions& o) {
    const auto width = static_cast<unsigned>(std::popcount(o.mask));
    const unsigned quarter = width <= 4 ? 0 : width <= 8 ? 1 : width <= 12 ? 2 : 3;
    static constexpr int kDecimalWidth[] = {1, 2, 4, 5};
    const ValueFormat format{o.hex, o.hex ? static_cast<int>(quarter) + 1 : kDecimalWidth[quarter],
                             o.blanks ? ' ' : ','};
    TextBatch batch(run);
    const std::uint32_t stop = o.clocked ? walk<true>(run, o, format, width, batch)
                                         : walk<false>(run, o, format, width, batch);
    batch.flush();
    return run.finish(stop);
}

}  // namespace
}  // namespace veltra::decode

extern "C" VELTRA_API int32_t DecodeParallel(const uint32_t* samples, const char* outputFile,
                                             int32_t first, int32_t end, int32_t rateCode,
                                             uint32_t channelMask, uint32_t clockChannel,
                                             uint32_t clocked, int32_t clockEdge,
                                             uint32_t separator, uint32_t hex, int32_t wordsPerLine,
                                             const char* protocolFile, const char* packetFile,
                                             char* errorText) {
    using namespace veltra::decode;
    DecodeRun run(FrameArgs{samples, outputFile, first, end, static_cast<uint32_t>(rateCode),
                            protocolFile, packetFile, errorText});
    if (!run.start()) return 0;
    const ParallelOptions options{channelMask & 0xFFFFu,
                                  clockChannel & 31u,
                                  clocked != 0,
                                  clockEdge,
                                  separator == 2,
                                  hex != 0,
                                  static_cast<uint32_t>(wordsPerLine)};
    return decodeParallel(run, options);
}
