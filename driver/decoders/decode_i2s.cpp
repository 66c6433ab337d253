// DecodeI2S: word-select framed audio words: a data line sampled at one edge
// of a bit clock, every edge of the word-select line starting a word after a
// chosen delay in clock edges (1 for standard I2S, 0 for left-justified).
// Words of 1 to 32 bits print in hexadecimal or as signed decimals, a chosen
// number a line, each line stamped with the start of its first word.
//
// Decoding starts at the first word-select edge to the chosen level; from
// there every edge starts a word (left and right alternate). A word's bits
// are read by scanning the clock forward from its word-select edge, so they
// are sent to the presenter when that edge is reached, ahead of the
// signal-edge events of the samples they lie in. A word whose bits run past
// the end index ends the decode unprinted.
//
// The walk jumps from word-select edge to word-select edge (NextChange over
// that line and the signals the presenter watches); the clock scans jump
// from clock edge to clock edge.
#include <cstdint>

#include "decoders/decode_frame.h"
#include "decoders/edge_finder.h"
#include "decoders/word_format.h"
#include "veltra.h"

namespace veltra::decode {
namespace {

struct I2sOptions {
    std::uint32_t dataBit;
    std::int32_t delay;
    bool firstHigh;  // the first word starts at a rising word-select edge
    std::uint32_t wsBit;
    std::uint32_t clockBit;
    bool clockRising;
    std::uint32_t width;
    bool msbFirst;
    char separator;
    bool hex;
    std::uint32_t perLine;
};

// The walk over the range, from word-select edge to word-select edge.
class I2sWalk {
  public:
    I2sWalk(DecodeRun& run, const I2sOptions& o)
        : run_(run), o_(o), s_(run.samples()), end_(run.end()), delayExhaustedAt_(run.end()) {}

    std::int32_t run() {
        const std::uint32_t first = run_.first();
        const std::uint32_t mask = o_.wsBit | run_.watchMask();
        bool previousWs = first < end_ && (s_[first] & o_.wsBit) != 0;
        bool synchronised = false;
        std::uint32_t i = first;
        while (i < end_) {
            run_.sample(i);
            const std::uint32_t w = s_[i];
            const bool ws = (w & o_.wsBit) != 0;
            if (ws != previousWs) {
                previousWs = ws;
                if (synchronised || ws == o_.firstHigh) {
                    synchronised = true;
                    const std::uint32_t start = wordStart(i);
                    std::uint32_t bits;
                    if (!readWord(start, bits)) break;  // a word cut by the end index
                    printWord(start, bits);
                }
            }
            i = NextChange(s_, i + 1, end_, mask, w & mask);
        }
        return run_.finish(i);
    }

  private:
    // The first active clock edge after sample p (a change from the sample
    // before to the active level), or end.
    std::uint32_t nextActive(std::uint32_t p) const {
        if (((s_[p] & o_.clockBit) != 0) == o_.clockRising) {
            p = NextLevel(s_, p + 1, end_, o_.clockBit, !o_.clockRising);
            if (p >= end_) return end_;
        }
        return NextLevel(s_, p + 1, end_, o_.clockBit, o_.clockRising);
    }

    // Where the word of the word-select edge at i starts: `delay` active
    // clock edges later, or at the edge itself when fewer remain.
    std::uint32_t wordStart(std::uint32_t i) {
        if (o_.delay <= 0 || i >= delayExhaustedAt_) return i;
        std::uint32_t p = i;
        for (std::int32_t found = 0; found < o_.delay; ++found) {
            const std::uint32_t k = nextActive(p);
            if (k >= end_) {
                delayExhaustedAt_ = i;
                return i;
            }
            p = k;
        }
        return p;
    }

    // The word's bits as they come, first bit highest, each sent to the
    // presenter at its clock edge; false when the end index comes first.
    bool readWord(std::uint32_t start, std::uint32_t& bits) {
        bits = 0;
        std::uint32_t p = start;
        for (std::uint32_t b = 0; b < o_.width; ++b) {
            const std::uint32_t k = nextActive(p);
            if (k >= end_) return false;
            const std::uint32_t bit = (s_[k] & o_.dataBit) != 0 ? 1u : 0u;
            bits = (bits << 1) | bit;
            run_.data(k, bit, 1);
            p = k;
        }
        return true;
    }

    void printWord(std::uint32_t start, std::uint32_t bits) {
        // The first word always opens a line, whatever the words per line, so
        // that every line has its head.
        if (!lineOpen_ || lineWords_ >= o_.perLine) {
            run_.lineHead(start, true);
            lineWords_ = 1;
            lineOpen_ = true;
        } else {
            ++lineWords_;
        }

        const std::uint32_t value = o_.msbFirst ? bits : ReverseBits(bits, o_.width);
        char text[16];
        if (o_.hex) {
            run_.write(text, FormatHexWord(text, value, o_.width, o_.separator));
        } else {
            const std::uint32_t wordMask = WordMask(o_.width);
            const std::uint32_t half = 1u << (o_.width - 1);
            const auto signedValue =
                static_cast<std::int32_t>(value < half ? (value & wordMask) : (value | ~wordMask));
            run_.write(text, FormatSignedWord(text, signedValue, o_.separator));
        }
    }

    DecodeRun& run_;
    const I2sOptions& o_;
    const std::uint32_t* const s_;
    const std::uint32_t end_;
    // Where a delay scan last ran out of clock edges: from there on fewer
    // than `delay` active edges remain, so later scans need not run.
    std::uint32_t delayExhaustedAt_;
    bool lineOpen_ = false;
    std::uint32_t lineWords_ = 0;
};

}  // namespace
}  // namespace veltra::decode

extern "C" VELTRA_API int32_t
DecodeI2S(const uint32_t* samples, const char* outputFile, int32_t first, int32_t end,
          uint32_t rateCode, uint32_t dataChannel, int32_t delay, uint32_t /*unused*/,
          uint32_t firstWsLevel, uint32_t wsChannel, uint32_t /*unused2*/, uint32_t clockChannel,
          uint32_t clockEdge, uint32_t width, uint32_t msbFirst, uint32_t separator, uint32_t hex,
          int32_t wordsPerLine, const char* protocolFile, const char* packetFile, char* errorText) {
    using namespace veltra::decode;
    if (!ValidWordWidth(width)) {
        WordWidthError(errorText, width);
        return 0;
    }
    DecodeRun run(
        FrameArgs{samples, outputFile, first, end, rateCode, protocolFile, packetFile, errorText});
    if (!run.start()) return 0;
    I2sOptions o{};
    o.dataBit = 1u << (dataChannel & 31u);
    o.delay = delay;
    o.firstHigh = firstWsLevel != 0;
    o.wsBit = 1u << (wsChannel & 31u);
    o.clockBit = 1u << (clockChannel & 31u);
    o.clockRising = clockEdge != 0;
    o.width = width;
    o.msbFirst = msbFirst != 0;
    o.separator = separator == 2 ? ' ' : ',';
    o.hex = hex != 0;
    o.perLine = static_cast<uint32_t>(wordsPerLine);
    return I2sWalk(run, o).run();
}
