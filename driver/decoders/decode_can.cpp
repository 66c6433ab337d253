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
    std::uint32_t bit;     // the channel's bit in a sample word
    double samplesPerBit;  // 0 or less: no usable bit time
    std::uint32_t maxId;
    std::uint32_t minId;
    char separator;  // between head and tail fields: ',' or ' '
    const char* dataSeparator;
    std::size_t dataSeparatorLength;
    bool labelled;
    bool flags;  // [Error] and [Overload]
};

void printFrame(DecodeRun& run, const CanOptions& o, std::uint32_t sof, const can::Fields& f) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    run.lineHead(sof);
    const char c = o.separator;
    if (o.labelled) {
        if (f.extended)
            run.print("29-bitID:%08X%cRTR:%d%cControl:%02X%c", f.id, c, f.rtr, c, f.control, c);
        else
            run.print("11-bitID:%03X%cRTR:%d%cControl:%02X%c", f.id, c, f.rtr, c, f.control, c);
    } else {
        if (f.extended)
            run.print("%08X%c%d%c%02X%c", f.id, c, f.rtr, c, f.control, c);
        else
            run.print("%03X%c%d%c%02X%c", f.id, c, f.rtr, c, f.control, c);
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
    if (o.labelled)
        run.print("CRC:%04X%cACK:%d\n", f.crc, c, f.ack);
    else
        run.print("%04X%c%d\n", f.crc, c, f.ack);
}

// The walk over the range: from one start of frame to the next, sampling the
// bits of each frame into gRawBits.
class CanWalk {
  public:
    CanWalk(DecodeRun& run, const CanOptions& o)
        : run_(run),
          o_(o),
          s_(run.samples()),
          end_(run.end()),
          searchEnd_(run.end() + 1),
          cursor_(run.first()) {}

    std::int32_t run() {
        std::uint32_t search = run_.first();
        while (true) {
            const std::uint32_t sof = startOfFrame(search);
            if (sof >= searchEnd_) {
                cursor_ = end_;
                break;
            }
            cursor_ = sof;
            if (!(o_.samplesPerBit >= 1.0)) break;  // no usable bit time (bit rate 0 or absurd)
            const FrameEnd how = sampleFrame(sof);
            if (how == FrameEnd::Cut) break;  // a frame cut by the end of the range prints nothing
            search = cursor_;
            if (how == FrameEnd::Complete && count_ >= 10) report(sof);
        }
        run_.refreshCopy();
        return run_.finish(cursor_ > end_ ? end_ : cursor_);
    }

  private:
    enum class FrameEnd : std::uint8_t {
        Complete,  // seven recessive bits
        Flag,      // seven dominant bits: an error or overload flag
        Cut,       // the range ended first
        NoFrame,   // never seven equal bits in a row
    };

    bool recessive(std::uint32_t i) const { return (s_[i] & o_.bit) != 0; }

    // A dominant sample after a recessive one, from `search` on (the searches
    // read the end index itself); searchEnd_ when there is none.
    std::uint32_t startOfFrame(std::uint32_t search) const {
        const std::uint32_t r = NextLevel(s_, search, searchEnd_, o_.bit, true);
        if (r >= searchEnd_) return searchEnd_;
        return NextLevel(s_, r + 1, searchEnd_, o_.bit, false);
    }

    // Samples the bits of the frame that starts at sof into gRawBits (count_
    // of them) until a run of seven equal bits; cursor_ follows the bits.
    FrameEnd sampleFrame(std::uint32_t sof) {
        const double spb = o_.samplesPerBit;
        count_ = 0;
        bool recessiveSeen = false;
        int previous = 2;
        int runLength = 0;
        double bitStart = sof;
        while (true) {
            if (!(bitStart + spb < static_cast<double>(end_))) return FrameEnd::Cut;
            if (count_ + 2 > kStoreBits) return FrameEnd::NoFrame;  // search on from here
            const auto point = static_cast<std::uint32_t>(bitStart + 0.75 * spb);
            const int level = recessive(point) ? 1 : 0;
            gRawBits[count_++] = static_cast<std::uint8_t>(level);
            runLength = level == previous ? runLength + 1 : 1;
            previous = level;
            if (level) {
                recessiveSeen = true;
                if (runLength == 7) {
                    gRawBits[count_++] = 1;
                    return FrameEnd::Complete;
                }
            } else if (runLength == 7) {
                if (o_.flags)
                    run_.write(recessiveSeen ? "[Error]\n" : "[Overload]\n",
                               recessiveSeen ? 8 : 11);
                cursor_ = NextLevel(s_, point, searchEnd_, o_.bit, true);
                return FrameEnd::Flag;
            }
            bitStart = nextBitStart(point, bitStart);
        }
    }

    // Hard synchronisation: the next bit starts at the first recessive-to-
    // dominant edge within one bit time after the sample point, else one bit
    // time after this one. The scan is cut at the end index.
    double nextBitStart(std::uint32_t point, double bitStart) {
        const double spb = o_.samplesPerBit;
        const double scanTo = static_cast<double>(point) + spb;
        const std::uint32_t last =
            scanTo >= static_cast<double>(end_) ? end_ : static_cast<std::uint32_t>(scanTo);
        std::uint32_t edge = last + 1;
        std::uint32_t from = point + 1;
        if (!recessive(point)) from = NextLevel(s_, from, last + 1, o_.bit, true) + 1;
        if (from <= last) edge = NextLevel(s_, from, last + 1, o_.bit, false);
        if (edge <= last) {
            cursor_ = edge;
            return edge;
        }
        cursor_ = last + 1;
        return bitStart + spb;
    }

    // A complete frame: its unstuffed bits to the presenter, its line when
    // its identifier is in the range.
    void report(std::uint32_t sof) {
        const std::size_t n = can::Unstuff(gRawBits, count_, gBits);
        if (run_.presenter()) {
            run_.event(sof, 1);
            for (std::size_t k = 0; k < n; ++k) run_.data(sof, gBits[k], 1);
        }
        const can::Fields f = can::Parse(gBits, n);
        if (f.id <= o_.maxId && f.id >= o_.minId) printFrame(run_, o_, sof, f);
        run_.event(cursor_, 2);
    }

    DecodeRun& run_;
    const CanOptions& o_;
    const std::uint32_t* const s_;
    const std::uint32_t end_;
    const std::uint32_t searchEnd_;
    std::uint32_t cursor_;
    std::size_t count_ = 0;
};

}  // namespace
}  // namespace veltra::decode

extern "C" VELTRA_API int32_t DecodeCAN(const uint32_t* samples, const char* outputFile,
                                        int32_t first, int32_t end, uint32_t rateCode,
                                        uint32_t channel, uint32_t bitRate, uint32_t maxId,
                                        uint32_t minId, int32_t separator, int32_t annotations,
                                        int32_t /*unused*/, const char* protocolFile,
                                        const char* packetFile, char* errorText) {
    using namespace veltra::decode;
    DecodeRun run(
        FrameArgs{samples, outputFile, first, end, rateCode, protocolFile, packetFile, errorText});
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
    return CanWalk(run, o).run();
}
