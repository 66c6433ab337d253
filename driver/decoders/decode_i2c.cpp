// DecodeI2C: START and repeated START, STOP, bytes with their ACK or NACK and
// the direction of the address byte, from an SDA and an SCL channel.
//
// The bus state changes only at SCL edges and, while SCL is high, at SDA
// edges, so the walk goes from edge to edge (NextChange over those lines and
// the signals the presenter watches); the result is that of a walk over every
// sample.
#include <cstdint>

#include "decoders/decode_frame.h"
#include "decoders/edge_finder.h"
#include "veltra.h"

namespace veltra::decode {
namespace {

struct I2cOptions {
    std::uint32_t sdaBit;
    std::uint32_t sclBit;
    bool showAck;      // with annotations only
    bool annotations;  // low byte of the argument
    bool hex;
    char separator;    // after each byte value
};

// "%02X" or "%03d", then the separator.
void printByte(DecodeRun& run, const I2cOptions& o, std::uint32_t value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    char text[4];
    std::size_t n = 0;
    if (o.hex) {
        text[n++] = kHex[(value >> 4) & 0xF];
        text[n++] = kHex[value & 0xF];
    } else {
        text[n++] = static_cast<char>('0' + value / 100);
        text[n++] = static_cast<char>('0' + value / 10 % 10);
        text[n++] = static_cast<char>('0' + value % 10);
    }
    text[n++] = o.separator;
    run.write(text, n);
}

void printText(DecodeRun& run, const char* text, std::size_t length) { run.write(text, length); }

std::int32_t decodeI2c(DecodeRun& run, const I2cOptions& o) {
    const std::uint32_t* s = run.samples();
    const std::uint32_t end = run.end();
    const std::uint32_t busMask = o.sdaBit | o.sclBit;
    const std::uint32_t stopMask = busMask | run.watchMask();
    const std::uint32_t lowMask = o.sclBit | run.watchMask();

    // The lines count as high just before the first sample.
    bool prevSda = true;
    bool prevScl = true;
    std::uint32_t byte = 0;
    std::uint32_t weight = 128;
    bool started = false;
    bool idle = true;
    bool ackPhase = false;
    bool firstByte = false;

    std::uint32_t i = run.first();
    while (i < end) {
        run.sample(i);
        const std::uint32_t w = s[i];
        const bool sda = (w & o.sdaBit) != 0;
        const bool scl = (w & o.sclBit) != 0;
        if (prevScl && !scl) {
            if (ackPhase) {
                // The acknowledge bit is the SDA level just before SCL fell.
                run.event(i, prevSda ? 8 : 4);
                if (o.showAck && o.annotations) {
                    if (prevSda) printText(run, "NACK ", 5);
                    else printText(run, "ACK ", 4);
                }
                ackPhase = false;
            } else if (!started && !idle) {
                if (prevSda) byte += weight;
                weight >>= 1;
                if (weight == 0) {
                    run.data(i, byte, 8);
                    printByte(run, o, byte);
                    if (firstByte) {
                        if (o.annotations) {
                            if (byte & 1) printText(run, "Read ", 5);
                            else printText(run, "Write ", 6);
                        }
                        firstByte = false;
                    }
                    byte = 0;
                    weight = 128;
                    ackPhase = true;
                }
            }
            // The falling edge after a START carries no data bit.
            if (started) firstByte = true;
            started = false;
            idle = false;
        } else if (prevScl && scl) {
            if (prevSda && !sda) {
                if (idle) run.lineHead(i);
                run.event(i, 1);
                if (o.annotations) printText(run, "[S] ", 4);
                started = true;
                firstByte = false;
                ackPhase = false;
                byte = 0;
                weight = 128;
            } else if (!prevSda && sda) {
                run.event(i, 2);
                if (o.annotations) printText(run, "[P]\n", 4);
                idle = true;
                firstByte = false;
                ackPhase = false;
                byte = 0;
                weight = 128;
            }
        }
        prevSda = sda;
        prevScl = scl;
        // While SCL is low an SDA change does nothing but set the level that
        // the next SCL edge finds: go on to that edge, and take the SDA level
        // of the sample before it from the buffer.
        const std::uint32_t mask = scl ? stopMask : lowMask;
        const std::uint32_t next = NextChange(s, i + 1, end, mask, w & mask);
        if (!scl && next > i + 1 && next < end) prevSda = (s[next - 1] & o.sdaBit) != 0;
        i = next;
    }
    return run.finish(i);
}

}  // namespace
}  // namespace veltra::decode

extern "C" VELTRA_API int32_t DecodeI2C(const uint32_t* samples, const char* outputFile, int32_t first, int32_t end,
                                        int32_t rateCode, uint32_t sdaChannel, uint32_t sclChannel, int32_t showAck,
                                        int32_t separator, int32_t annotations, int32_t hex,
                                        const char* protocolFile, const char* packetFile, char* errorText) {
    using namespace veltra::decode;
    DecodeRun run(FrameArgs{samples, outputFile, first, end, static_cast<uint32_t>(rateCode), protocolFile,
                            packetFile, errorText});
    if (!run.start()) return 0;
    const I2cOptions options{1u << (sdaChannel & 31u),
                             1u << (sclChannel & 31u),
                             showAck != 0,
                             (annotations & 0xFF) != 0,
                             hex != 0,
                             separator == 2 ? ' ' : ','};
    return decodeI2c(run, options);
}
