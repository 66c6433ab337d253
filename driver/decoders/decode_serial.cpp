// DecodeSerial: a clocked serial stream (a data line sampled at one edge of
// a clock line) in words of 1 to 32 bits, most or least significant bit
// first, a chosen number of words a line.
//
// The first word boundary is found once: at an edge of an enable line, or
// right after the first occurrence of a sync word; from there a word is
// complete every width bits. Every clocked bit, framed or not, goes to the
// presenter as a 1-bit entry.
//
// Only clock edges (and, while the enable edge is awaited, enable edges)
// change anything, so the walk jumps from change to change over those lines
// and the signals the presenter watches.
#include <cstdint>

#include "decoders/decode_frame.h"
#include "decoders/edge_finder.h"
#include "decoders/word_format.h"
#include "veltra.h"

namespace veltra::decode {
namespace {

struct SerialOptions {
    std::uint32_t dataBit;
    std::uint32_t enableBit;
    std::uint32_t clockBit;
    std::uint32_t sync;
    bool enableRising;
    bool byEnable;  // framing by the enable edge, else by the sync word
    bool clockRising;
    std::uint32_t width;
    bool msbFirst;
    char separator;
    std::uint32_t perLine;
};

std::int32_t decodeSerial(DecodeRun& run, const SerialOptions& o) {
    const std::uint32_t* s = run.samples();
    const std::uint32_t end = run.end();
    const std::uint32_t wordMask = WordMask(o.width);
    auto wordValue = [&](std::uint32_t shift) {
        return (o.msbFirst ? shift : ReverseBits(shift, o.width)) & wordMask;
    };
    auto printWord = [&](std::uint32_t value) {
        char text[12];
        run.write(text, FormatHexWord(text, value, o.width, o.separator));
    };

    std::uint32_t shift = 0;
    std::uint32_t bitCount = 0;
    // Bits clocked in so far (up to 32): a sync word matches only once a
    // whole word of bits has arrived, never against the register's zeros.
    std::uint32_t received = 0;
    bool framed = false;
    std::uint32_t lineWords = 0;
    const std::uint32_t first = run.first();
    bool previousClock = first < end && (s[first] & o.clockBit) != 0;
    bool previousEnable = first < end && (s[first] & o.enableBit) != 0;

    auto enableEdge = [&](std::uint32_t i, std::uint32_t w) {
        const bool enable = (w & o.enableBit) != 0;
        const bool edge =
            o.enableRising ? (!previousEnable && enable) : (previousEnable && !enable);
        previousEnable = enable;
        if (!edge) return;
        run.lineHead(i);
        framed = true;
        bitCount = 0;
        lineWords = 0;
    };

    std::uint32_t i = first;
    while (i < end) {
        run.sample(i);
        const std::uint32_t w = s[i];
        const bool clock = (w & o.clockBit) != 0;
        if (o.clockRising ? (!previousClock && clock) : (previousClock && !clock)) {
            const std::uint32_t bit = (w & o.dataBit) != 0 ? 1u : 0u;
            shift = (shift << 1) | bit;
            run.data(i, bit, 1);
            ++bitCount;
            if (received < 32) ++received;
            if (framed) {
                if (bitCount >= o.width) {
                    bitCount = 0;
                    if (lineWords >= o.perLine) {
                        run.lineHead(i, true);
                        lineWords = 1;
                    } else {
                        ++lineWords;
                    }
                    printWord(wordValue(shift));
                }
            } else {
                if (o.byEnable) {
                    enableEdge(i, w);
                } else if (received >= o.width && wordValue(shift) == o.sync) {
                    framed = true;
                    lineWords = 1;
                    run.lineHead(i);
                    printWord(o.sync);
                }
                // The boundary lies right after the last bit before framing.
                bitCount = 0;
            }
        }
        if (!framed && o.byEnable) enableEdge(i, w);
        previousClock = clock;

        const std::uint32_t mask =
            o.clockBit | run.watchMask() | (!framed && o.byEnable ? o.enableBit : 0u);
        i = NextChange(s, i + 1, end, mask, w & mask);
    }
    return run.finish(i);
}

}  // namespace
}  // namespace veltra::decode

extern "C" VELTRA_API int32_t DecodeSerial(
    const uint32_t* samples, const char* outputFile, int32_t first, int32_t end, uint32_t rateCode,
    uint32_t dataChannel, uint32_t syncWord, uint32_t enableEdge, uint32_t enableChannel,
    uint32_t frameByEnable, uint32_t clockChannel, uint32_t clockEdge, uint32_t width,
    uint32_t msbFirst, uint32_t separator, uint32_t /*unused*/, int32_t wordsPerLine,
    const char* protocolFile, const char* packetFile, char* errorText) {
    using namespace veltra::decode;
    if (!ValidWordWidth(width)) {
        WordWidthError(errorText, width);
        return 0;
    }
    DecodeRun run(
        FrameArgs{samples, outputFile, first, end, rateCode, protocolFile, packetFile, errorText});
    if (!run.start()) return 0;
    SerialOptions o{};
    o.dataBit = 1u << (dataChannel & 31u);
    o.enableBit = 1u << (enableChannel & 31u);
    o.clockBit = 1u << (clockChannel & 31u);
    o.sync = syncWord;
    o.enableRising = enableEdge != 0;
    o.byEnable = frameByEnable != 0;
    o.clockRising = clockEdge != 0;
    o.width = width;
    o.msbFirst = msbFirst != 0;
    o.separator = separator == 2 ? ' ' : ',';
    o.perLine = static_cast<uint32_t>(wordsPerLine);
    return decodeSerial(run, o);
}
