// DecodeSPIVariable: SPI words of 1 to 32 bits, each MISO and MOSI pair
// printed as it completes, on lines headed "MISO,MOSI: ", and fed to the
// packet presenter: MISO on channel 1, MOSI on channel 2, event 1 when chip
// select becomes active (once, at the first sample, without chip select) and
// event 2 when it goes inactive.
//
// A word cut by the select line continues with the clock edges of the next
// select period: the edge count and both words are kept.
//
// Line time: every line is stamped with the time of its own first word (the
// sample of that word's first sampling edge, or of its second clock edge
// when the two lines are sampled on different edges). The word count of a
// line is only reset when the next word completes, so the stamp is taken
// from the word as it completes rather than from a count that still belongs
// to the previous line.
//
// The state changes only at clock and select edges, so the walk goes from
// edge to edge (and to the edges of the signals the presenter watches).
#include <cstdint>

#include "decoders/decode_frame.h"
#include "decoders/edge_finder.h"
#include "decoders/number_text.h"
#include "decoders/spi_clock.h"
#include "decoders/word_format.h"
#include "veltra.h"

namespace veltra::decode {
namespace {

enum class WordFormat { Hex, Character, Decimal };

struct SpiVariableOptions {
    SpiLines lines;
    WordFormat format;
    bool blanks;  // separator 2
    std::int32_t wordsPerLine;
    unsigned bits;  // 1 to 32
};

char* putWord(char* p, const SpiVariableOptions& o, std::uint32_t word) {
    switch (o.format) {
        case WordFormat::Character:
            *p++ = static_cast<char>(word);
            break;
        case WordFormat::Decimal:
            // Unsigned: a 32-bit word with its top bit set is a large number, not
            // a negative one.
            p = PutDecimal(p, word, 0);
            *p++ = o.blanks ? ' ' : ',';
            break;
        case WordFormat::Hex:
            p = PutHex(p, word, static_cast<int>((o.bits + 3) / 4));
            *p++ = o.blanks ? ' ' : ',';
            *p++ = ' ';
            break;
    }
    return p;
}

std::int32_t decodeSpiVariable(DecodeRun& run, const SpiVariableOptions& o) {
    const std::uint32_t* s = run.samples();
    const std::uint32_t end = run.end();
    const SpiLines& l = o.lines;
    const std::uint32_t mask = (l.useCs ? l.cs : 0u) | l.clock | run.watchMask();
    const std::uint32_t wordMask = WordMask(o.bits);
    const unsigned wordEdges = 2 * o.bits;
    const auto bits = static_cast<std::int32_t>(o.bits);

    std::int32_t words = 0;
    std::uint32_t wordTime = run.first();
    bool selected = false;
    SpiShift shift;

    std::uint32_t i = run.first();
    if (i < end) shift.previousClock = (s[i] & l.clock) != 0;
    while (i < end) {
        run.sample(i);
        const std::uint32_t w = s[i];
        if (!l.active(w)) {
            if (selected) run.event(i, 2);
            selected = false;
        } else {
            if (!selected) {
                if (l.useCs) words = 0;
                run.event(i, 1);
            }
            if (shift.step(l, w)) wordTime = i;
            shift.mosi &= wordMask;
            shift.miso &= wordMask;
            if (shift.edges == wordEdges) {
                if (words >= o.wordsPerLine) words = 0;
                if (words == 0) {
                    run.lineHead(wordTime, true);
                    run.write("MISO,MOSI: ", 11);
                }
                ++words;
                // Words above 16 bits go to the presenter as a first entry
                // with the bits above the last whole bytes, then 8-bit
                // entries, most significant first (12 bits: 4, then 8).
                run.data(i, shift.miso, bits, 1);
                shift.edges = 0;
                char text[2 * (kMaxNumberText + 2)];
                char* p = putWord(text, o, shift.miso);
                p = putWord(p, o, shift.mosi);
                run.write(text, static_cast<std::size_t>(p - text));
                run.data(i, shift.mosi, bits, 2);
            }
            selected = true;
        }
        i = NextChange(s, i + 1, end, mask, w & mask);
    }
    return run.finish(i);
}

}  // namespace
}  // namespace veltra::decode

extern "C" VELTRA_API int32_t
DecodeSPIVariable(const uint32_t* samples, const char* outputFile, int32_t first, int32_t end,
                  int32_t rateCode, uint32_t csChannel, uint32_t clockChannel, uint32_t mosiChannel,
                  uint32_t misoChannel, uint32_t misoEdge, uint32_t mosiEdge, uint32_t separator,
                  uint32_t format, uint32_t useCs, int32_t wordsPerLine, int32_t bitsPerWord,
                  const char* protocolFile, const char* packetFile, char* errorText) {
    using namespace veltra::decode;
    DecodeRun run(FrameArgs{samples, outputFile, first, end, static_cast<uint32_t>(rateCode),
                            protocolFile, packetFile, errorText});
    if (!run.start()) return 0;
    const SpiVariableOptions options{
        SpiLines::fromArgs(csChannel, clockChannel, mosiChannel, misoChannel, misoEdge, mosiEdge,
                           useCs),
        format == 2   ? WordFormat::Character
        : format == 0 ? WordFormat::Decimal
                      : WordFormat::Hex,
        separator == 2, wordsPerLine,
        bitsPerWord >= 1 && bitsPerWord <= 32 ? static_cast<unsigned>(bitsPerWord) : 8u};
    return decodeSpiVariable(run, options);
}
