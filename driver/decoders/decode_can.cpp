// DecodeCAN: classic CAN frames from the receive line of one channel.
//
// Bit timing: a bit is sampled at three quarters of the bit time from its
// start; after each bit the line is scanned for one bit time from the sample
// point, and a recessive-to-dominant edge found there starts the next bit
// (hard synchronisation), otherwise the next bit starts one bit time later.
// Seven recessive bits end a frame; seven dominant bits are an error flag (a
// recessive bit was seen since the start of frame) or an overload flag.
//
// Every read stays at or before the end index, which the frame keeps below
// BigBufferLength: the searches include the end index, and the
// synchronisation scan of the last bits is cut there (a bit that needs more
// samples ends the decode anyway).
#include <cstdint>

#include "can_frame.h"
#include "decoders/decode_frame.h"
#include "decoders/edge_finder.h"
#include "veltra.h"

namespace veltra::decode {
namespace {

constexpr std::size_t kStoreBits = 100000;

// The sampled and the unstuffed bits of the frame in hand.
std::uint8_t gRawBits[kStoreBits];
std::uint8_t gBits[kStoreBits];

struct CanOptions {
    std::uint32_t bit;      // the channel's bit in a sample word
    double samplesPerBit;   // 0 or less: no usable bit time
    std::uint32_t maxId;
    std::uint32_t minId;
    char separator;         // between head and tail fields: ',' or ' '
    const char* dataSeparator;
    std::size_t dataSeparatorLength;
    bool labelled;
    bool flags;             // [Error] and [Overload]
};

void printFrame(DecodeRun& run, const CanOptions& o, std::uint32_t sof, const can::Fields& f) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    run.lineHead(sof);
    const char c = o.separator;
    if (o.labelled) {
        if (f.extended) run.print("29-bitID:%08X%cRTR:%d%cControl:%02X%c", f.id, c, f.rtr, c, f.control, c);
        else run.print("11-bitID:%03X%cRTR:%d%cControl:%02X%c", f.id, c, f.rtr, c, f.control, c);
    } else {
        if (f.extended) run.print("%08X%c%d%c%02X%c", f.id, c, f.rtr, c, f.control, c);
        else run.print("%03X%c%d%c%02X%c", f.id, c, f.rtr, c, f.control, c);
    }
    if (f.dataCount != 0) {
        char text[5 + 8 * 3];
        std::size_t n = 0;
        if (o.labelled) {
            for (const char ch : {'D', 'a', 't', 'a', ':'}) text[n++] = ch;
        }
        for (int k = 0; k < 8; ++k) {
            if (k < f.dataCount) {
                text[n++] = kHex[f.data[k] >> 4];
                text[n++] = kHex[f.data[k] & 0xF];
            }
            for (std::size_t j = 0; j < o.dataSeparatorLength; ++j) text[n++] = o.dataSeparator[j];
        }
        run.write(text, n);
    }
    if (o.labelled) run.print("CRC:%04X%cACK:%d\n", f.crc, c, f.ack);
    else run.print("%04X%c%d\n", f.crc, c, f.ack);
}

std::int32_t decodeCan(DecodeRun& run, const CanOptions& o) {
    const std::uint32_t* s = run.samples();
    const std::uint32_t first = run.first();
    const std::uint32_t end = run.end();
    const std::uint32_t bit = o.bit;
    const double spb = o.samplesPerBit;
    // The searches read the end index itself.
    const std::uint32_t searchEnd = end + 1;
    auto recessive = [&](std::uint32_t i) { return (s[i] & bit) != 0; };

    std::uint32_t search = first;
    std::uint32_t cursor = first;
    while (true) {
        // Start of frame: a dominant sample after a recessive one.
        const std::uint32_t r = NextLevel(s, search, searchEnd, bit, true);
        if (r >= searchEnd) {
            cursor = end;
            break;
        }
        const std::uint32_t sof = NextLevel(s, r + 1, searchEnd, bit, false);
        if (sof >= searchEnd) {
            cursor = end;
            break;
        }
        cursor = sof;
        if (!(spb >= 1.0)) break;  // no usable bit time (bit rate 0 or absurd)

        std::size_t count = 0;
        bool recessiveSeen = false;
        int previous = 2;
        int run_ = 0;
        double bitStart = sof;
        bool complete = false;
        bool ended = false;
        while (true) {
            if (!(bitStart + spb < static_cast<double>(end))) {
                ended = true;  // a frame cut by the end of the range prints nothing
                break;
            }
            if (count + 2 > kStoreBits) {
                // Never seven equal bits in a row: no frame. Search on from here.
                break;
            }
            const auto point = static_cast<std::uint32_t>(bitStart + 0.75 * spb);
            const int level = recessive(point) ? 1 : 0;
            gRawBits[count++] = static_cast<std::uint8_t>(level);
            run_ = level == previous ? run_ + 1 : 1;
            previous = level;
            if (level) {
                recessiveSeen = true;
                if (run_ == 7) {
                    gRawBits[count++] = 1;
                    complete = true;
                    break;
                }
            } else if (run_ == 7) {
                if (o.flags) run.write(recessiveSeen ? "[Error]\n" : "[Overload]\n", recessiveSeen ? 8 : 11);
                cursor = NextLevel(s, point, searchEnd, bit, true);
                break;
            }
            // Hard synchronisation on the first recessive-to-dominant edge
            // within one bit time after the sample point.
            double scanTo = static_cast<double>(point) + spb;
            const std::uint32_t last = scanTo >= static_cast<double>(end) ? end : static_cast<std::uint32_t>(scanTo);
            std::uint32_t edge = last + 1;
            std::uint32_t from = point + 1;
            if (!recessive(point)) from = NextLevel(s, from, last + 1, bit, true) + 1;
            if (from <= last) edge = NextLevel(s, from, last + 1, bit, false);
            if (edge <= last) {
                bitStart = edge;
                cursor = edge;
            } else {
                bitStart += spb;
                cursor = last + 1;
            }
        }
        if (ended) break;
        search = cursor;
        if (!complete || count < 10) continue;

        const std::size_t n = can::Unstuff(gRawBits, count, gBits);
        const std::uint32_t frameEnd = cursor;
        if (run.presenter()) {
            run.event(sof, 1);
            for (std::size_t k = 0; k < n; ++k) run.data(sof, gBits[k], 1);
        }
        const can::Fields f = can::Parse(gBits, n);
        if (f.id <= o.maxId && f.id >= o.minId) printFrame(run, o, sof, f);
        run.event(frameEnd, 2);
    }
    run.refreshCopy();
    return run.finish(cursor > end ? end : cursor);
}

}  // namespace
}  // namespace veltra::decode

extern "C" VELTRA_API int32_t DecodeCAN(const uint32_t* samples, const char* outputFile, int32_t first, int32_t end,
                                        uint32_t rateCode, uint32_t channel, uint32_t bitRate, uint32_t maxId,
                                        uint32_t minId, int32_t separator, int32_t annotations, int32_t /*unused*/,
                                        const char* protocolFile, const char* packetFile, char* errorText) {
    using namespace veltra::decode;
    DecodeRun run(FrameArgs{samples, outputFile, first, end, rateCode, protocolFile, packetFile, errorText});
    if (!run.start()) return 0;
    const auto divisor = static_cast<int32_t>(bitRate);
    CanOptions o{};
    o.bit = 1u << (channel & 31u);
    o.samplesPerBit = divisor > 0 ? static_cast<double>(run.rate()) / divisor : 0.0;
    o.maxId = maxId;
    o.minId = minId;
    o.separator = separator == 1 ? ',' : ' ';
    o.dataSeparator = separator == 1 ? "," : separator == 2 ? " " : "";
    o.dataSeparatorLength = (separator == 1 || separator == 2) ? 1 : 0;
    o.labelled = annotations != 0;
    o.flags = (annotations & 0xFF) != 0;
    return decodeCan(run, o);
}
