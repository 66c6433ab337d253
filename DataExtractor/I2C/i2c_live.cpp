// The live I2C decoder: a state machine over raw pod samples, one byte a
// sample, that runs on from block to block.
//
// Per sample, with "two back" and "one back" the levels of the two samples
// before it:
// - a falling SCL edge takes the data bit from SDA two back (or the
//   acknowledge bit after eight data bits);
// - SCL high on three samples in a row, with SDA changing between the first
//   two, is a START (falling SDA) or a STOP (rising SDA).
// Neither can happen at a sample whose lines equal those of the two samples
// before it, so long runs of unchanged lines (the idle bus, the clock's
// half-periods) are skipped eight samples at a time.
#include "i2c_live.h"

#include <bit>
#include <cstring>

#include "VeltraI2C.h"
#include "extractor.h"

namespace veltra::i2c {
namespace {

using extractor::PutExtractionByte;
using extractor::WriteExtractionText;

alignas(64) std::uint8_t gBlock[kStreamBlockBytes];

struct Options {
    std::uint32_t sampleRate = 16'000'000;
    bool showNack = false;
    bool decimal = false;
    bool raw = false;
    bool csv = false;
    bool timestamps = false;
    std::uint8_t unused4 = 0;  // accepted and kept, no effect on the output
    std::uint8_t unused7 = 0;
    std::uint32_t sdaMask = 0;
    std::uint32_t sclMask = 0;
};

struct Decoder {
    Options opt;

    // Line history: two back and one back.
    bool sda2 = true, sda1 = true, scl2 = true, scl1 = true;
    std::uint32_t accumulator = 0;
    std::uint32_t weight = 128;
    bool start = false;      // a START whose own falling clock edge has not come yet
    bool firstByte = false;  // the byte being collected is the address byte
    bool acknowledge = false;
    bool idle = true;
    std::uint64_t sampleCounter = 0;

    void reset(const Options& o) {
        *this = Decoder{};
        opt = o;
    }

    void write(const char* text, std::size_t length) { WriteExtractionText(text, length); }

    void outputByte() {
        const auto value = static_cast<std::uint8_t>(accumulator);
        if (opt.raw) {
            PutExtractionByte(value);
        } else {
            char text[4];
            std::size_t n;
            if (opt.decimal) {
                text[0] = static_cast<char>('0' + value / 100);
                text[1] = static_cast<char>('0' + value / 10 % 10);
                text[2] = static_cast<char>('0' + value % 10);
                n = 3;
            } else {
                static constexpr char kHex[] = "0123456789ABCDEF";
                text[0] = kHex[value >> 4];
                text[1] = kHex[value & 15];
                n = 2;
            }
            text[n++] = opt.csv ? ',' : ' ';
            write(text, n);
        }
        if (firstByte) {
            if (value & 1)
                write("Read,", 5);
            else
                write("Write,", 6);
            firstByte = false;
        }
    }

    void fallingEdge() {
        if (acknowledge) {
            if (sda2 && opt.showNack) write("NACK,", 5);
            acknowledge = false;
        } else if (!start && !idle) {
            if (sda2) accumulator += weight;
            weight >>= 1;
            if (weight == 0) {
                outputByte();
                accumulator = 0;
                weight = 128;
                acknowledge = true;
            }
        }
        if (start) firstByte = true;
        start = false;
        idle = false;
    }

    void startCondition(std::size_t n) {
        if (idle && opt.timestamps) {
            char head[extractor::kTimeTextRoom + 2];
            head[0] = '\n';
            std::size_t len =
                1 + extractor::TimeText(head + 1, static_cast<std::int64_t>(sampleCounter + n),
                                        static_cast<std::int32_t>(opt.sampleRate));
            head[len++] = ',';
            write(head, len);
        }
        write("[S],", 4);
        start = true;
        firstByte = false;
        acknowledge = false;
        accumulator = 0;
        weight = 128;
    }

    void stopCondition() {
        write("[P],", 4);
        idle = true;
        firstByte = false;
        acknowledge = false;
        accumulator = 0;
        weight = 128;
    }

    // The full step of one sample.
    void step(std::uint8_t sample, std::size_t n) {
        const bool sda = (sample & opt.sdaMask) != 0;
        const bool scl = (sample & opt.sclMask) != 0;
        if (scl1 && !scl) {
            fallingEdge();
        } else if (scl && scl1 && scl2) {
            if (sda2 && !sda1)
                startCondition(n);
            else if (!sda2 && sda1)
                stopCondition();
        }
        sda2 = sda1;
        sda1 = sda;
        scl2 = scl1;
        scl1 = scl;
    }

    void decode(const std::uint8_t* p, std::size_t count) {
        const auto lines = static_cast<std::uint8_t>(opt.sdaMask | opt.sclMask);
        constexpr std::uint64_t kEach = 0x0101010101010101ull;
        const std::uint64_t lines8 = lines * kEach;
        std::size_t i = 0;
        while (i < count) {
            step(p[i], i);
            ++i;
            if (sda1 != sda2 || scl1 != scl2) continue;
            // Steady: the samples that repeat the last one's lines change
            // nothing. Find the next one that differs.
            const std::uint8_t held = p[i - 1] & lines;
            const std::uint64_t held8 = held * kEach;
            for (;;) {
                if (i + 8 <= count) {
                    std::uint64_t w;
                    std::memcpy(&w, p + i, 8);
                    const std::uint64_t diff = (w ^ held8) & lines8;
                    if (diff == 0) {
                        i += 8;
                        continue;
                    }
                    i += static_cast<std::size_t>(std::countr_zero(diff)) / 8;
                    break;
                }
                while (i < count && (p[i] & lines) == held) ++i;
                break;
            }
        }
    }
};

Decoder gDecoder;

}  // namespace

std::uint8_t* StreamBlock() {
    return gBlock;
}

}  // namespace veltra::i2c

using veltra::i2c::gBlock;
using veltra::i2c::gDecoder;

extern "C" uint8_t* I2CDecodeLiveReset(uint32_t sampleRate, uint8_t showNack, uint8_t decimal,
                                       uint8_t unused4, uint8_t raw, uint8_t csv, uint8_t unused7,
                                       uint8_t timestamps, uint32_t sdaMask, uint32_t sclMask) {
    std::memset(gBlock, 0xFF, sizeof gBlock);
    veltra::i2c::Options o;
    o.sampleRate = sampleRate;
    o.showNack = showNack != 0;
    o.decimal = decimal != 0;
    o.unused4 = unused4;
    o.raw = raw != 0;
    o.csv = csv != 0;
    o.unused7 = unused7;
    o.timestamps = timestamps != 0;
    o.sdaMask = sdaMask;
    o.sclMask = sclMask;
    gDecoder.reset(o);
    return nullptr;
}

extern "C" uint8_t* I2CDecodeLive(void) {
    gDecoder.decode(gBlock, veltra::i2c::kSamplesPerBlock);
    gDecoder.sampleCounter += veltra::i2c::kSamplesPerBlock;
    return nullptr;
}
