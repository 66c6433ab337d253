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

std::int32_t decodeI2s(DecodeRun& run, const I2sOptions& o) {
    const std::uint32_t* s = run.samples();
    const std::uint32_t end = run.end();
    const std::uint32_t wordMask = WordMask(o.width);
    const std::uint32_t half = 1u << (o.width - 1);

    // The first active clock edge after sample p (a change from the sample
    // before to the active level), or end.
    auto nextActive = [&](std::uint32_t p) {
        if (((s[p] & o.clockBit) != 0) == o.clockRising) {
            p = NextLevel(s, p + 1, end, o.clockBit, !o.clockRising);
            if (p >= end) return end;
        }
        return NextLevel(s, p + 1, end, o.clockBit, o.clockRising);
    };

    const std::uint32_t first = run.first();
    bool previousWs = first < end && (s[first] & o.wsBit) != 0;
    bool synchronised = false;
    bool lineOpen = false;
    std::uint32_t lineWords = 0;
    // Where a delay scan last ran out of clock edges: from there on fewer
    // than `delay` active edges remain, so later scans need not run.
    std::uint32_t delayExhaustedAt = end;
    const std::uint32_t mask = o.wsBit | run.watchMask();

    std::uint32_t i = first;
    while (i < end) {
        run.sample(i);
        const std::uint32_t w = s[i];
        const bool ws = (w & o.wsBit) != 0;
        if (ws != previousWs) {
            previousWs = ws;
            if (synchronised || ws == o.firstHigh) {
                synchronised = true;

                std::uint32_t start = i;
                if (o.delay > 0 && i < delayExhaustedAt) {
                    std::uint32_t p = i;
                    std::int32_t found = 0;
                    while (found < o.delay) {
                        const std::uint32_t k = nextActive(p);
                        if (k >= end) break;
                        p = k;
                        ++found;
                    }
                    if (found == o.delay) start = p;
                    else delayExhaustedAt = i;
                }

                std::uint32_t reg = 0;
                std::uint32_t p = start;
                bool cut = false;
                for (std::uint32_t b = 0; b < o.width; ++b) {
                    const std::uint32_t k = nextActive(p);
                    if (k >= end) {
                        cut = true;
                        break;
                    }
                    const std::uint32_t bit = (s[k] & o.dataBit) != 0 ? 1u : 0u;
                    reg = (reg << 1) | bit;
                    run.data(k, bit, 1);
                    p = k;
                }
                if (cut) break;

                // The first word always opens a line, whatever the words per
                // line, so that every line has its head.
                if (!lineOpen || lineWords >= o.perLine) {
                    run.lineHead(start, true);
                    lineWords = 1;
                    lineOpen = true;
                } else {
                    ++lineWords;
                }

                const std::uint32_t value = o.msbFirst ? reg : ReverseBits(reg, o.width);
                char text[16];
                if (o.hex) {
                    run.write(text, FormatHexWord(text, value, o.width, o.separator));
                } else {
                    const auto signedValue =
                        static_cast<std::int32_t>(value < half ? (value & wordMask) : (value | ~wordMask));
                    run.write(text, FormatSignedWord(text, signedValue, o.separator));
                }
            }
        }
        i = NextChange(s, i + 1, end, mask, w & mask);
    }
    return run.finish(i);
}

}  // namespace
}  // namespace veltra::decode

extern "C" VELTRA_API int32_t DecodeI2S(const uint32_t* samples, const char* outputFile, int32_t first, int32_t end,
                                        uint32_t rateCode, uint32_t dataChannel, int32_t delay, uint32_t /*unused*/,
                                        uint32_t firstWsLevel, uint32_t wsChannel, uint32_t /*unused2*/,
                                        uint32_t clockChannel, uint32_t clockEdge, uint32_t width, uint32_t msbFirst,
                                        uint32_t separator, uint32_t hex, int32_t wordsPerLine,
                                        const char* protocolFile, const char* packetFile, char* errorText) {
    using namespace veltra::decode;
    if (!ValidWordWidth(width)) {
        WordWidthError(errorText, width);
        return 0;
    }
    DecodeRun run(FrameArgs{samples, outputFile, first, end, rateCode, protocolFile, packetFile, errorText});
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
    return decodeI2s(run, o);
}
