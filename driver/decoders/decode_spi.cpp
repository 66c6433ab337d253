// DecodeSPI: 8-bit SPI words, gathered per select period (or per fixed count
// of bytes) into a pair of lines, "MOSI: " and "MISO: ".
//
// A plain-text decoder: it has the frame's clamps, rate and time text, but
// neither counts DecodeTextOffset nor feeds the presenter, and its result is
// always 0. Only clock and select edges change its state, so the walk goes
// from edge to edge.
//
// The line texts grow with their select period: a long transfer (or a large
// bytes-per-line count) makes one long pair of lines, never an overrun.
#include <cstdint>
#include <string>

#include "decoders/decode_frame.h"
#include "decoders/edge_finder.h"
#include "decoders/number_text.h"
#include "decoders/spi_clock.h"
#include "veltra.h"

namespace veltra::decode {
namespace {

enum class ByteFormat { Hex, Character, Decimal };

struct SpiOptions {
    SpiLines lines;
    ByteFormat format;
    bool blanks;  // separator 2
    std::int32_t bytesPerLine;
};

void appendByte(std::string& line, const SpiOptions& o, std::uint8_t byte) {
    char text[8];
    char* p = text;
    switch (o.format) {
        case ByteFormat::Hex:
            p = PutHex(p, byte, 2);
            *p++ = o.blanks ? ' ' : ',';
            *p++ = ' ';
            break;
        case ByteFormat::Character:
            // A zero byte is written like any other: the line stays whole.
            *p++ = static_cast<char>(byte);
            break;
        case ByteFormat::Decimal:
            p = PutDecimal(p, byte, 3);
            *p++ = o.blanks ? ' ' : ',';
            break;
    }
    line.append(text, static_cast<std::size_t>(p - text));
}

void writeLine(DecodeRun& run, std::uint32_t lineTime, const char* name, const std::string& text) {
    run.lineHead(lineTime);
    run.write(name, 6);
    run.write(text.data(), text.size());
    run.write("\n", 1);
}

void decodeSpi(DecodeRun& run, const SpiOptions& o) {
    const std::uint32_t* s = run.samples();
    const std::uint32_t end = run.end();
    const SpiLines& l = o.lines;
    const std::uint32_t mask = (l.useCs ? l.cs : 0u) | l.clock;

    std::string mosiLine;
    std::string misoLine;
    mosiLine.reserve(1024);
    misoLine.reserve(1024);
    std::int32_t bytes = 0;
    std::uint32_t lineTime = run.first();
    bool selected = false;
    SpiShift shift;

    auto writePair = [&] {
        // Two heads, two time texts: in relative mode the second shows a zero
        // delta.
        writeLine(run, lineTime, "MOSI: ", mosiLine);
        writeLine(run, lineTime, "MISO: ", misoLine);
        mosiLine.clear();
        misoLine.clear();
    };

    std::uint32_t i = run.first();
    if (i < end) shift.previousClock = (s[i] & l.clock) != 0;
    while (i < end) {
        const std::uint32_t w = s[i];
        if (!l.active(w)) {
            if (selected) {
                shift.edges = 0;
                writePair();
            }
            selected = false;
        } else {
            if (l.useCs && !selected) bytes = 0;
            if (shift.step(l, w) && bytes == 0) lineTime = i;
            if (shift.edges == 16) {
                shift.edges = 0;
                appendByte(mosiLine, o, static_cast<std::uint8_t>(shift.mosi));
                appendByte(misoLine, o, static_cast<std::uint8_t>(shift.miso));
                ++bytes;
                if (!l.useCs && bytes >= o.bytesPerLine) {
                    writePair();
                    bytes = 0;
                }
            }
            selected = true;
        }
        i = NextChange(s, i + 1, end, mask, w & mask);
    }
    // A select period still open at the end is not written.
    if (!l.useCs && bytes > 0) writePair();
    run.finish(i);
}

}  // namespace
}  // namespace veltra::decode

extern "C" VELTRA_API int32_t DecodeSPI(const uint32_t* samples, const char* outputFile,
                                        int32_t first, int32_t end, int32_t rateCode,
                                        uint32_t csChannel, uint32_t clockChannel,
                                        uint32_t mosiChannel, uint32_t misoChannel,
                                        uint32_t misoEdge, uint32_t mosiEdge, uint32_t separator,
                                        uint32_t format, uint32_t useCs, int32_t bytesPerLine,
                                        const char*, const char*, const char*) {
    using namespace veltra::decode;
    // No error text: the last three arguments are not ours to write.
    DecodeRun run(FrameArgs{samples, outputFile, first, end, static_cast<uint32_t>(rateCode),
                            nullptr, nullptr, nullptr});
    if (!run.startPlain()) return 0;
    const SpiOptions options{SpiLines::fromArgs(csChannel, clockChannel, mosiChannel, misoChannel,
                                                misoEdge, mosiEdge, useCs),
                             format == 1   ? ByteFormat::Hex
                             : format == 2 ? ByteFormat::Character
                                           : ByteFormat::Decimal,
                             separator == 2, bytesPerLine};
    decodeSpi(run, options);
    return 0;
}
