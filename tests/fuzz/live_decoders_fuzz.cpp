// The per-block step of every live decoder over random pod bytes with random
// options: USB, asynchronous serial, CAN, SPI, I2S, synchronous serial, I2C
// (which also serves SMBus) and 1-Wire. The decoders must neither fault nor
// read or write outside their blocks and windows, whatever the bytes and
// however their state is left from one block to the next.
//
// Input: byte 0 picks the decoder, bytes 1 to 16 its options, the rest is
// the stream. The stream is repeated to fill a 65,536-byte block (so that
// short inputs still make long traffic); three blocks go through the step:
// the stream, the stream again, then an idle block that finishes what was
// left open.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "async_live_decoder.h"
#include "can_live_decoder.h"
#include "fuzz_file.h"
#include "i2c_live.h"
#include "i2s_live.h"
#include "live_output.h"
#include "onewire_live.h"
#include "serial_live.h"
#include "spi_live.h"
#include "usb_live_decoder.h"

// The I2C plug-in's decoder exports (its header cannot stand beside the
// asynchronous plug-in's: each declares its own StartExtraction).
extern "C" std::uint8_t* I2CDecodeLiveReset(std::uint32_t sampleRate, std::uint8_t showNack,
                                            std::uint8_t decimal, std::uint8_t unused4,
                                            std::uint8_t raw, std::uint8_t csv,
                                            std::uint8_t unused7, std::uint8_t timestamps,
                                            std::uint32_t sdaMask, std::uint32_t sclMask);
extern "C" std::uint8_t* I2CDecodeLive(void);

namespace {

constexpr std::size_t kOptionBytes = 16;
constexpr std::size_t kBlock = 65'536;
constexpr int kBlocks = 3;
// The pod's rate codes and one that is not one.
constexpr std::uint32_t kRateCodes[] = {17, 27, 37, 47, 67, 87, 127, 167, 247, 250};

// Text goes nowhere: only the decoding is under test.
class Discard final : public veltra::extractor::LiveOutput {
  public:
    void text(const char*, std::size_t) override {}
    void rawByte(std::uint8_t) override {}
};

// Block k of the run: the stream tiled over the block, or idle after it.
void fillBlock(std::uint8_t* block, int k, const std::uint8_t* stream, std::size_t n,
               std::uint8_t idle) {
    if (k == kBlocks - 1 || n == 0) {
        std::memset(block, idle, kBlock);
        return;
    }
    for (std::size_t at = 0; at < kBlock; at += n)
        std::memcpy(block + at, stream, std::min(n, kBlock - at));
}

// Decoders that read a two-block window: each block goes into the second
// half, then the step, then the window moves on.
template <class Decoder, class Window>
void runWindowed(Decoder& d, Window& window, const std::uint8_t* stream, std::size_t n,
                 std::uint8_t idle) {
    for (int k = 0; k < kBlocks; ++k) {
        fillBlock(window.secondHalf(), k, stream, n, idle);
        d.decode();
        window.advance();
    }
}

// Decoders that read one block at a time.
template <class Step>
void runBlocks(std::uint8_t* block, const std::uint8_t* stream, std::size_t n, std::uint8_t idle,
               Step step) {
    for (int k = 0; k < kBlocks; ++k) {
        fillBlock(block, k, stream, n, idle);
        step();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 + kOptionBytes) return 0;
    const std::uint8_t* o = data + 1;
    const std::uint8_t* stream = data + 1 + kOptionBytes;
    const std::size_t n = size - 1 - kOptionBytes;
    auto word = [o](std::size_t k) {
        return static_cast<std::uint32_t>(o[k % kOptionBytes]) |
               static_cast<std::uint32_t>(o[(k + 1) % kOptionBytes]) << 8 |
               static_cast<std::uint32_t>(o[(k + 2) % kOptionBytes]) << 16 |
               static_cast<std::uint32_t>(o[(k + 3) % kOptionBytes]) << 24;
    };
    const std::uint32_t rateCode = kRateCodes[o[0] % std::size(kRateCodes)];

    switch (data[0] % 8) {
        case 0: {
            static Discard out;
            static auto d = std::make_unique<veltra::usb::LiveDecoder>(out);
            veltra::usb::LiveOptions opt;
            opt.fullSpeed = o[1] & 1;
            opt.showSof = o[1] & 2;
            opt.decimal = o[1] & 4;
            opt.raw = o[1] & 8;
            opt.timestamps = o[1] & 16;
            opt.endpointFilter = (o[2] & 1) ? 999 : o[3] & 15;
            opt.addressFilter = (o[2] & 2) ? 999 : o[4] & 127;
            d->setWideBits(o[2] & 4);
            d->reset(opt);
            runWindowed(*d, d->sampleWindow(), stream, n, o[5]);
            break;
        }
        case 1: {
            static auto d = std::make_unique<veltra::async::LiveDecoder>();
            veltra::async::AsyncFormat f;
            f.baud = word(1) % 3'000'000 + (o[9] & 1 ? 0 : 1);
            f.dataBits = o[5] % 12;
            f.parity = o[6] % 6;
            f.stopCode = o[7] % 6;
            const unsigned channels = d->setChannels(o[8], f, o[10] & 1);
            d->reset(channels, veltra::async::RateForBaud(f.baud).sampleRate);
            runWindowed(*d, d->window(), stream, n, o[11]);
            AsyncEvent e;
            while (d->queue().take(e)) {
            }
            break;
        }
        case 2: {
            static Discard out;
            static auto d = std::make_unique<veltra::can::LiveDecoder>(out);
            veltra::can::LiveOptions opt;
            opt.bitRate = word(1) % 7'000'000;
            if (!veltra::can::BitRateUsable(opt.bitRate)) opt.bitRate = 125'000;
            opt.showErrors = o[5] & 1;
            opt.raw = o[5] & 2;
            opt.csv = o[5] & 4;
            opt.spaced = o[5] & 8;
            opt.timestamps = o[5] & 16;
            opt.maxId = word(6);
            opt.minId = word(10);
            d->reset(opt);
            runWindowed(*d, d->window(), stream, n, o[14]);
            break;
        }
        case 3:
            veltra::spi::StoreSettings(rateCode, o[1] & 1, o[1] & 2, o[2], o[3], o[4], o[5],
                                       o[6] & 1, o[7] & 1, o[8] % 3, o[9]);
            veltra::spi::BeginRun();
            runBlocks(veltra::spi::StreamBlock(), stream, n, o[10],
                      [] { veltra::spi::SPIDecodeLive(); });
            break;
        case 4:
            veltra::i2s::StoreSettings(rateCode, o[1], o[2], o[3], o[4] % 5, o[5] % 4, o[6] & 1);
            veltra::i2s::BeginRun();
            runBlocks(veltra::i2s::StreamBlock(), stream, n, o[7],
                      [] { veltra::i2s::I2SDecodeLive(); });
            break;
        case 5: {
            const std::uint8_t bits = o[6] % 34;
            if (!veltra::serial::ValidWordBits(bits)) break;
            veltra::serial::StoreSettings(rateCode, o[1] & 1, o[1] & 2, word(2), o[7] % 3, o[8],
                                          bits);
            veltra::serial::BeginRun();
            runBlocks(veltra::serial::StreamBlock(), stream, n, o[9],
                      [] { veltra::serial::SerialDecodeLive(); });
            break;
        }
        case 6:
            I2CDecodeLiveReset(word(1), o[5] & 1, o[5] & 2, 0, o[5] & 4, o[5] & 8, 0, o[5] & 16,
                               o[6], o[7]);
            runBlocks(veltra::i2c::StreamBlock(), stream, n, o[8], [] { I2CDecodeLive(); });
            break;
        default:
            veltra::onewire::Reset(veltra::onewire::SettingsFor(rateCode, o[1], o[2] & 1));
            runBlocks(veltra::onewire::StreamBlock(), stream, n, o[3],
                      [] { veltra::onewire::OneWireDecodeLive(); });
            break;
    }
    return 0;
}
