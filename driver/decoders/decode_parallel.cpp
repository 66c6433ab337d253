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
    std::int32_t edge;   // 1 rising, 0 falling, other: no word when clocked
    bool blanks;         // separator 2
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
    std::uint32_t word(std::uint32_t sample) const { return low_[sample & 0xFFu] | high_[(sample >> 8) & 0xFFu]; }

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

std::int32_t decodeParallel(DecodeRun& run, const ParallelOptions& o) {
    const std::uint32_t* s = run.samples();
    const std::uint32_t first = run.first();
    const std::uint32_t end = run.end();
    const auto width = static_cast<unsigned>(std::popcount(o.mask));
    const Packer packer(o.mask);

    // Value format by width: hexadecimal digits 1 to 4, decimal places 1, 2,
    // 4 and 5.
    const unsigned quarter = width <= 4 ? 0 : width <= 8 ? 1 : width <= 12 ? 2 : 3;
    static constexpr int kDecimalWidth[] = {1, 2, 4, 5};
    const int digits = o.hex ? static_cast<int>(quarter) + 1 : kDecimalWidth[quarter];
    const char separator = o.blanks ? ' ' : ',';

    TextBatch batch(run);
    // Entries carry the text offset of the start of their sample, so with a
    // presenter the batch is written out after every word.
    const bool presenter = run.presenter();
    std::uint32_t inLine = 0;
    bool any = false;

    auto word = [&](std::uint32_t i) {
        const std::uint32_t value = packer.word(s[i]);
        ++inLine;
        if (!any) {
            batch.lineHead(i, false);
            inLine = 0;
            any = true;
        } else if (inLine >= o.wordsPerLine) {
            batch.lineHead(i, true);
            inLine = 0;
        }
        char* p = batch.room(kMaxNumberText + 1);
        p = o.hex ? PutHex(p, value, digits) : PutDecimal(p, value, digits);
        *p++ = separator;
        batch.commit(p);
        if (presenter) {
            batch.flush();
            run.dataAtCopy(i, value, static_cast<std::int32_t>(width), 1);
        }
    };

    std::uint32_t i = first;
    if (!o.clocked) {
        for (; i < end; ++i) {
            run.sample(i);
            word(i);
        }
    } else {
        const std::uint32_t clock = 1u << o.clockShift;
        const std::uint32_t mask = clock | run.watchMask();
        const bool takes = o.edge == 0 || o.edge == 1;
        const std::uint32_t wanted = o.edge == 1 ? clock : 0u;
        // The first sample has no sample before it in the range: no edge.
        std::uint32_t previous = i < end ? s[i] & clock : 0u;
        while (i < end) {
            run.sample(i);
            const std::uint32_t w = s[i];
            const std::uint32_t level = w & clock;
            if (takes && level != previous && level == wanted) word(i);
            previous = level;
            i = NextChange(s, i + 1, end, mask, w & mask);
        }
    }
    batch.flush();
    return run.finish(i);
}

}  // namespace
}  // namespace veltra::decode

extern "C" VELTRA_API int32_t DecodeParallel(const uint32_t* samples, const char* outputFile, int32_t first,
                                             int32_t end, int32_t rateCode, uint32_t channelMask,
                                             uint32_t clockChannel, uint32_t clocked, int32_t clockEdge,
                                             uint32_t separator, uint32_t hex, int32_t wordsPerLine,
                                             const char* protocolFile, const char* packetFile, char* errorText) {
    using namespace veltra::decode;
    DecodeRun run(FrameArgs{samples, outputFile, first, end, static_cast<uint32_t>(rateCode), protocolFile,
                            packetFile, errorText});
    if (!run.start()) return 0;
    const ParallelOptions options{channelMask & 0xFFFFu, clockChannel & 31u, clocked != 0, clockEdge,
                                  separator == 2, hex != 0, static_cast<uint32_t>(wordsPerLine)};
    return decodeParallel(run, options);
}
