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
    char separator;  // after each byte value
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

void printText(DecodeRun& run, const char* text, std::size_t length) {
    run.write(text, length);
}

// The walk over the range and the bus state between edges.
class I2cWalk {
  public:
    I2cWalk(DecodeRun& run, const I2cOptions& o) : run_(run), o_(o) {}

    std::int32_t run() {
        const std::uint32_t* s = run_.samples();
        const std::uint32_t end = run_.end();
        const std::uint32_t stopMask = o_.sdaBit | o_.sclBit | run_.watchMask();
        const std::uint32_t lowMask = o_.sclBit | run_.watchMask();
        std::uint32_t i = run_.first();
        while (i < end) {
            run_.sample(i);
            const std::uint32_t w = s[i];
            const bool sda = (w & o_.sdaBit) != 0;
            const bool scl = (w & o_.sclBit) != 0;
            if (prevScl_ && !scl) {
                fallingClock(i);
            } else if (prevScl_ && scl) {
                if (prevSda_ && !sda)
                    startCondition(i);
                else if (!prevSda_ && sda)
                    stopCondition(i);
            }
            prevSda_ = sda;
            prevScl_ = scl;
            // While SCL is low an SDA change does nothing but set the level
            // that the next SCL edge finds: go on to that edge, and take the
            // SDA level of the sample before it from the buffer.
            const std::uint32_t mask = scl ? stopMask : lowMask;
            const std::uint32_t next = NextChange(s, i + 1, end, mask, w & mask);
            if (!scl && next > i + 1 && next < end) prevSda_ = (s[next - 1] & o_.sdaBit) != 0;
            i = next;
        }
        return run_.finish(i);
    }

  private:
    // A falling SCL edge at i: the acknowledge bit or a data bit, each the
    // SDA level just before SCL fell.
    void fallingClock(std::uint32_t i) {
        if (ackPhase_) {
            acknowledge(i);
        } else if (!started_ && !idle_) {
            if (prevSda_) byte_ += weight_;
            weight_ >>= 1;
            if (weight_ == 0) byteDone(i);
        }
        // The falling edge after a START carries no data bit.
        if (started_) firstByte_ = true;
        started_ = false;
        idle_ = false;
    }

    void acknowledge(std::uint32_t i) {
        run_.event(i, prevSda_ ? 8 : 4);
        if (o_.showAck && o_.annotations) {
            if (prevSda_)
                printText(run_, "NACK ", 5);
            else
                printText(run_, "ACK ", 4);
        }
        ackPhase_ = false;
    }

    // Eight bits in: the byte, the direction of an address byte, and the
    // acknowledge bit next.
    void byteDone(std::uint32_t i) {
        run_.data(i, byte_, 8);
        printByte(run_, o_, byte_);
        if (firstByte_) {
            if (o_.annotations) {
                if (byte_ & 1)
                    printText(run_, "Read ", 5);
                else
                    printText(run_, "Write ", 6);
            }
            firstByte_ = false;
        }
        clearByte();
        ackPhase_ = true;
    }

    // SDA falls while SCL is high; a START after a STOP begins a line.
    void startCondition(std::uint32_t i) {
        if (idle_) run_.lineHead(i);
        run_.event(i, 1);
        if (o_.annotations) printText(run_, "[S] ", 4);
        started_ = true;
        firstByte_ = false;
        ackPhase_ = false;
        clearByte();
    }

    // SDA rises while SCL is high.
    void stopCondition(std::uint32_t i) {
        run_.event(i, 2);
        if (o_.annotations) printText(run_, "[P]\n", 4);
        idle_ = true;
        firstByte_ = false;
        ackPhase_ = false;
        clearByte();
    }

    void clearByte() {
        byte_ = 0;
        weight_ = 128;
    }

    DecodeRun& run_;
    const I2cOptions& o_;
    // The lines count as high just before the first sample.
    bool prevSda_ = true;
    bool prevScl_ = true;
    std::uint32_t byte_ = 0;
    std::uint32_t weight_ = 128;
    bool started_ = false;
    bool idle_ = true;
    bool ackPhase_ = false;
    bool firstByte_ = false;
};

}  // namespace
}  // namespace veltra::decode

extern "C" VELTRA_API int32_t DecodeI2C(const uint32_t* samples, const char* outputFile,
                                        int32_t first, int32_t end, int32_t rateCode,
                                        uint32_t sdaChannel, uint32_t sclChannel, int32_t showAck,
                                        int32_t separator, int32_t annotations, int32_t hex,
                                        const char* protocolFile, const char* packetFile,
                                        char* errorText) {
    using namespace veltra::decode;
    DecodeRun run(FrameArgs{samples, outputFile, first, end, static_cast<uint32_t>(rateCode),
                            protocolFile, packetFile, errorText});
    if (!run.start()) return 0;
    const I2cOptions options{1u << (sdaChannel & 31u),
                             1u << (sclChannel & 31u),
                             showAck != 0,
                             (annotations & 0xFF) != 0,
                             hex != 0,
                             separator == 2 ? ' ' : ','};
    return I2cWalk(run, options).run();
}
