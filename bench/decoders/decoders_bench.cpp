// The offline decoders on long synthesised recordings (busy random traffic
// at 16 MHz): samples decoded per second, and the speed against sigrok-cli
// decoding the same recording (counters: decoder_bench.h). sigrok-cli runs
// once per benchmark.
#include <benchmark/benchmark.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "decoder_bench.h"
#include "sim/can.h"
#include "sim/i2c.h"
#include "sim/i2s.h"
#include "sim/onewire.h"
#include "sim/parallel.h"
#include "sim/ps2.h"
#include "sim/spi.h"
#include "sim/sync_serial.h"
#include "sim/uart.h"
#include "veltra.h"

namespace {

using veltra::bench::runDecoder;
using veltra::bench::SigrokTimes;
using veltra::bench::timeSigrok;

constexpr double kRate = 16e6;
constexpr std::int32_t kRateCode = 167;
// 8 Mi = 8,388,608 samples a recording, about 0.524 s at 16 MHz. The Decode calls cast the count
// to int32, and it fits that range.
constexpr std::size_t kSamples = 8u * 1024u * 1024u;

// I2C at 400 kHz on channels 3 and 4 is 40 samples a clock period. It is built from batches of 50
// random transactions.
std::vector<std::uint32_t> i2cRecording() {
    // A fixed seed gives the same samples on every run, so each timing compares like with like.
    std::mt19937 rng(1);
    veltra::sim::Waveform wave(kRate);
    veltra::sim::I2cBus bus(wave, 400e3, veltra::sim::I2cWires::channels(3, 4));
    while (wave.words().size() < kSamples) bus.send(veltra::sim::randomI2cTraffic(rng, 50));
    auto words = wave.words();
    // Truncating to exactly kSamples gives every row the same sample count. The cost is that the
    // last transaction is cut short; the other recordings end the same way.
    words.resize(kSamples);
    return words;
}

// SPI in mode 0 at 2 MHz (8 samples a bit): chip select on channel 0, clock
// 1, MOSI 2, MISO 3; transfers of 1 to 16 bytes with short gaps.
std::vector<std::uint32_t> spiRecording() {
    std::mt19937 rng(3);
    veltra::sim::Waveform wave(kRate);
    veltra::sim::SpiBus bus(wave, 2e6, veltra::sim::SpiFormat{},
                            veltra::sim::SpiWires::channels(0, 1, 2, 3));
    while (wave.words().size() < kSamples) {
        // Each transfer holds 1 + rng() % 16 = 1 to 16 words of 8 bits. The count is drawn before
        // randomSpiWords fills the words.
        bus.transfer(veltra::sim::randomSpiWords(rng, 1 + rng() % 16, 8));
        // Gaps are 1 to 4 µs, which is 16 to 64 samples at 16 MHz.
        bus.idle(1e-6 * static_cast<double>(1 + rng() % 4));
    }
    auto words = wave.words();
    words.resize(kSamples);
    return words;
}

// A parallel bus on channels 0-6, clocked on channel 7 at 1 MHz (rising
// edges), or on channels 0-7 without a clock, each word held for 1 to 16
// samples.
std::vector<std::uint32_t> parallelRecording(bool clocked) {
    std::mt19937 rng(4);
    veltra::sim::Waveform wave(kRate);
    if (clocked) {
        // Mask 0x7F puts data on channels 0-6. A 1 MHz clock on channel 7 is 16 samples a period.
        veltra::sim::ParallelBus bus(wave, 0x7F, 7, 1e6, true);
        while (wave.words().size() < kSamples)
            for (auto v : veltra::sim::randomParallelWords(rng, 256, 7)) bus.word(v);
    } else {
        veltra::sim::ParallelBus bus(wave, 0xFF);
        while (wave.words().size() < kSamples)
            for (auto v : veltra::sim::randomParallelWords(rng, 256, 8))
                bus.hold(v, static_cast<double>(1 + rng() % 16) / kRate);
    }
    auto words = wave.words();
    words.resize(kSamples);
    return words;
}

std::vector<std::uint32_t> canRecording() {
    std::mt19937 rng(2);
    veltra::sim::Waveform wave(kRate, 0xFF);
    // 500 kbit/s on channel 2 is 32 samples a bit, the same bitrate the sigrok row is given.
    veltra::sim::CanBus bus(wave, 500e3, veltra::sim::CanBus::channel(2));
    while (wave.words().size() < kSamples) {
        for (auto f : veltra::sim::randomCanFrames(rng, 50)) {
            bus.frame(f);
            // The gap after each frame is 3 + rng() % 8, from 3 to 10. It is a whole number,
            // unlike the seconds passed to the other buses' idle.
            bus.idle(3 + rng() % 8);
        }
    }
    auto words = wave.words();
    words.resize(kSamples);
    return words;
}

// Busy 115,200-baud 8N1 traffic on the given channels.
std::vector<std::uint32_t> asyncRecording(std::initializer_list<unsigned> channels) {
    std::mt19937 rng(3);
    veltra::sim::Waveform wave(kRate, 0);
    veltra::sim::UartFormat format;
    // 115,200 baud at 16 MHz is about 138.9 samples a bit, not a whole number.
    format.baud = 115'200;
    // One generator serves the one-channel and sixteen-channel rows; only the channel list
    // differs.
    veltra::sim::UartBus bus(wave, format, veltra::sim::UartBus::channels(channels));
    // Traffic is generated by duration, not by length. kSamples / kRate is 0.524288 s, and the
    // extra 10 ms (160,000 samples) leaves margin for the truncation below. randomUartTraffic is
    // found by argument-dependent lookup through bus.
    randomUartTraffic(bus, rng, static_cast<double>(kSamples) / kRate + 0.01);
    // finish() is called before words(), so whatever it adds is in the copy.
    bus.finish();
    auto words = wave.words();
    words.resize(kSamples);
    return words;
}

std::vector<std::uint32_t> oneWireRecording() {
    std::mt19937 rng(3);
    veltra::sim::Waveform wave(kRate);
    // The 1-Wire bus uses default settings ({}) on channel 2, the owr channel of the sigrok row.
    veltra::sim::OneWireBus bus(wave, {}, veltra::sim::OneWireWires::channel(2));
    while (wave.words().size() < kSamples) bus.send(veltra::sim::randomOneWireTraffic(rng, 20));
    auto words = wave.words();
    words.resize(kSamples);
    return words;
}

// PS/2 traffic both ways with a 16.7 kHz clock.
std::vector<std::uint32_t> ps2Recording(double rate) {
    std::mt19937 rng(4);
    // The rate is a parameter so the same traffic can be built at 16 MHz and at 1 MHz.
    veltra::sim::Waveform wave(rate, 0);
    // Channels 4 and 6 are the ones the sigrok rows read as clk and data. A 16.7 kHz clock is
    // about 958 samples a period at 16 MHz and about 60 at 1 MHz.
    veltra::sim::Ps2Bus bus(wave, veltra::sim::Ps2Wires::channels(4, 6), 16'700);
    while (wave.words().size() < kSamples) veltra::sim::randomPs2Traffic(bus, rng, 20);
    auto words = wave.words();
    words.resize(kSamples);
    return words;
}

// SELECT on 5, CLK on 3, DATA on 4; a 1 MHz clock, 8-bit words.
std::vector<std::uint32_t> serialRecording() {
    std::mt19937 rng(4);
    veltra::sim::Waveform wave(kRate);
    veltra::sim::SyncSerialBus bus(wave, 1e6, veltra::sim::SyncSerialFormat{},
                                   veltra::sim::SyncSerialWires::channels(5, 3, 4, 6));
    // 2 µs (32 samples) of idle come before the first frame.
    bus.idle(2e-6);
    while (wave.words().size() < kSamples) {
        bus.frame(veltra::sim::randomSyncSerialWords(rng, 1 + rng() % 16, 8));
        // Gaps are 1 to 8 µs, which is 16 to 128 samples.
        bus.idle(1e-6 * (1 + rng() % 8));
    }
    auto words = wave.words();
    words.resize(kSamples);
    return words;
}

// Standard I2S, 16-bit words in 32-bit slots, a 2 MHz bit clock: BCLK on 3,
// DATA on 4, WS on 6.
std::vector<std::uint32_t> i2sRecording() {
    std::mt19937 rng(5);
    veltra::sim::Waveform wave(kRate);
    // With 32-bit slots a stereo frame is 64 bit clocks at 2 MHz: 32 µs, or 512 samples at 16 MHz.
    veltra::sim::I2sBus bus(wave, 2e6, veltra::sim::I2sFormat{},
                            veltra::sim::I2sWires::channels(3, 4, 6));
    bus.idle(2e-6);
    while (wave.words().size() < kSamples)
        for (const auto& f : veltra::sim::randomI2sFrames(rng, 64, 16)) bus.frame(f.left, f.right);
    auto words = wave.words();
    words.resize(kSamples);
    return words;
}

void BM_DecodeI2C(benchmark::State& state) {
    // Both statics are built on the first call only. The recording and the single sigrok-cli run
    // stay out of the timed work and are reused if the benchmark runs again.
    static auto words = i2cRecording();
    static const SigrokTimes sigrok = timeSigrok(words, kRate, "-P i2c:scl=3:sda=4 -A i2c");
    // The lambda receives a vector, an output path and an error buffer, and returns the decoder's
    // result to runDecoder.
    runDecoder(state, words, sigrok,
               [](std::vector<std::uint32_t>& w, const char* out, char* error) {
                   return DecodeI2C(w.data(), out, 0, static_cast<std::int32_t>(w.size()),
                                    kRateCode, 4, 3, 1, 1, 1, 1, nullptr, nullptr, error);
               });
}

void BM_DecodeCAN(benchmark::State& state) {
    static auto words = canRecording();
    // sigrok's nominal_bitrate matches the 500 kHz bus and the 500'000 in the Decode call.
    static const SigrokTimes sigrok =
        timeSigrok(words, kRate, "-P can:can_rx=2:nominal_bitrate=500000 -A can");
    runDecoder(
        state, words, sigrok, [](std::vector<std::uint32_t>& w, const char* out, char* error) {
            return DecodeCAN(w.data(), out, 0, static_cast<std::int32_t>(w.size()), kRateCode, 2,
                             500'000, 0xFFFFFFFF, 0, 1, 1, 0, nullptr, nullptr, error);
        });
}

void BM_DecodeASYNC(benchmark::State& state) {
    static auto words = asyncRecording({2});
    static const SigrokTimes sigrok =
        timeSigrok(words, kRate, "-P uart:rx=2:baudrate=115200 -A uart=rx-data");
    runDecoder(
        state, words, sigrok, [](std::vector<std::uint32_t>& w, const char* out, char* error) {
            // 1u << 2 = 0x4 is a channel mask for channel 2 alone; the sixteen-channel row passes
            // 0xFFFF.
            return DecodeASYNC(w.data(), out, 0, static_cast<std::int32_t>(w.size()), kRateCode,
                               1u << 2, 115'200, 0, 8, 1, 1, 0, 16, nullptr, nullptr, error);
        });
}

// Every channel busy at once; sigrok runs one UART decoder per channel.
void BM_DecodeASYNC16(benchmark::State& state) {
    static auto words = asyncRecording({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
    // An immediately invoked lambda lets the option string be assembled while the static stays
    // const.
    static const SigrokTimes sigrok = [] {
        std::string decoders;
        // c runs 0 to 15, one -P option per channel, to match the 0xFFFF mask below. Each option
        // ends in a space so it stays separate from the next one and from the -A.
        for (int c = 0; c < 16; ++c)
            decoders += "-P uart:rx=" + std::to_string(c) + ":baudrate=115200 ";
        return timeSigrok(words, kRate, decoders + "-A uart=rx-data", 16);
    }();
    runDecoder(
        state, words, sigrok, [](std::vector<std::uint32_t>& w, const char* out, char* error) {
            return DecodeASYNC(w.data(), out, 0, static_cast<std::int32_t>(w.size()), kRateCode,
                               0xFFFF, 115'200, 0, 8, 1, 1, 0, 16, nullptr, nullptr, error);
        });
}

// PS/2 reads every sample's clock bit, so at 16 MHz (a thousand samples a
// clock period) it runs at the memory's speed, while sigrok's work grows
// with the edges only. 1 MHz is the rate that suits the bus.
void BM_DecodePS2(benchmark::State& state) {
    // This row uses the same 16 MHz rate as the other rows, so it shows the per-sample cost the
    // note above describes.
    static auto words = ps2Recording(kRate);
    static const SigrokTimes sigrok = timeSigrok(words, kRate, "-P ps2:clk=4:data=6 -A ps2");
    runDecoder(state, words, sigrok,
               [](std::vector<std::uint32_t>& w, const char* out, char* error) {
                   return DecodePS2(w.data(), out, 0, static_cast<std::int32_t>(w.size()),
                                    kRateCode, 6, 4, 0, nullptr, nullptr, error);
               });
}

void BM_DecodePS2_1MHz(benchmark::State& state) {
    static auto words = ps2Recording(1e6);
    // The sigrok run gets 1e6 too, so both sides decode the same samples at the same stated rate.
    static const SigrokTimes sigrok = timeSigrok(words, 1e6, "-P ps2:clk=4:data=6 -A ps2");
    runDecoder(state, words, sigrok,
               [](std::vector<std::uint32_t>& w, const char* out, char* error) {
                   // 17 is the rate code passed for this 1 MHz recording, in the place where the
                   // other rows pass kRateCode.
                   return DecodePS2(w.data(), out, 0, static_cast<std::int32_t>(w.size()), 17, 6, 4,
                                    0, nullptr, nullptr, error);
               });
}

void BM_Decode1Wire(benchmark::State& state) {
    static auto words = oneWireRecording();
    // sigrok runs only onewire_link on channel 2.
    static const SigrokTimes sigrok =
        timeSigrok(words, kRate, "-P onewire_link:owr=2 -A onewire_link");
    runDecoder(state, words, sigrok,
               [](std::vector<std::uint32_t>& w, const char* out, char* error) {
                   return Decode1Wire(w.data(), out, 0, static_cast<std::int32_t>(w.size()),
                                      kRateCode, 2, 1, 1, 1, nullptr, nullptr, error);
               });
}

// sigrok has no decoder of its own for a clocked serial stream framed by an
// enable line; its SPI decoder reads the same wires.
void BM_DecodeSerial(benchmark::State& state) {
    static auto words = serialRecording();
    static const SigrokTimes sigrok =
        timeSigrok(words, kRate, "-P spi:clk=3:mosi=4:cs=5:cs_polarity=active-high -A spi");
    runDecoder(
        state, words, sigrok, [](std::vector<std::uint32_t>& w, const char* out, char* error) {
            return DecodeSerial(w.data(), out, 0, static_cast<std::int32_t>(w.size()), kRateCode, 4,
                                0, 1, 5, 1, 3, 1, 8, 1, 1, 0, 16, nullptr, nullptr, error);
        });
}

void BM_DecodeI2S(benchmark::State& state) {
    static auto words = i2sRecording();
    static const SigrokTimes sigrok = timeSigrok(words, kRate, "-P i2s:sck=3:sd=4:ws=6 -A i2s");
    runDecoder(
        state, words, sigrok, [](std::vector<std::uint32_t>& w, const char* out, char* error) {
            return DecodeI2S(w.data(), out, 0, static_cast<std::int32_t>(w.size()), kRateCode, 4, 1,
                             0, 0, 6, 0, 3, 1, 16, 1, 1, 1, 8, nullptr, nullptr, error);
        });
}

// DecodeSPI returns 0 always: it ran when its output file is there.
void BM_DecodeSPI(benchmark::State& state) {
    // This static is separate from BM_DecodeSPIVariable's, but it is built from the same seed, so
    // both SPI rows decode identical samples.
    static auto words = spiRecording();
    static const SigrokTimes sigrok =
        timeSigrok(words, kRate, "-P spi:cs=0:clk=1:mosi=2:miso=3 -A spi");
    // The error buffer is unused, so the parameter is unnamed and DecodeSPI gets nullptr.
    runDecoder(state, words, sigrok, [](std::vector<std::uint32_t>& w, const char* out, char*) {
        DecodeSPI(w.data(), out, 0, static_cast<std::int32_t>(w.size()), kRateCode, 0, 1, 2, 3, 1,
                  1, 1, 1, 1, 16, nullptr, nullptr, nullptr);
        // Success is judged by whether the output path opens for reading. The lambda hands
        // runDecoder 1 if it does and 0 if not.
        return std::ifstream(out).good() ? 1 : 0;
    });
}

void BM_DecodeSPIVariable(benchmark::State& state) {
    static auto words = spiRecording();
    static const SigrokTimes sigrok =
        timeSigrok(words, kRate, "-P spi:cs=0:clk=1:mosi=2:miso=3 -A spi");
    runDecoder(state, words, sigrok,
               [](std::vector<std::uint32_t>& w, const char* out, char* error) {
                   return DecodeSPIVariable(w.data(), out, 0, static_cast<std::int32_t>(w.size()),
                                            kRateCode, 0, 1, 2, 3, 1, 1, 1, 1, 1, 16, 8, nullptr,
                                            nullptr, error);
               });
}

// Without a clock every sample is a word of the output file.
void BM_DecodeParallelUnclocked(benchmark::State& state) {
    static auto words = parallelRecording(false);
    static const SigrokTimes sigrok =
        timeSigrok(words, kRate, "-P parallel:d0=0:d1=1:d2=2:d3=3:d4=4:d5=5:d6=6:d7=7 -A parallel");
    runDecoder(
        state, words, sigrok, [](std::vector<std::uint32_t>& w, const char* out, char* error) {
            return DecodeParallel(w.data(), out, 0, static_cast<std::int32_t>(w.size()), kRateCode,
                                  0xFF, 0, 0, 1, 1, 1, 16, nullptr, nullptr, error);
        });
}

void BM_DecodeParallelClocked(benchmark::State& state) {
    static auto words = parallelRecording(true);
    // Channel 7 is given to sigrok as clk, and d0-d6 cover the 0x7F mask.
    static const SigrokTimes sigrok = timeSigrok(
        words, kRate, "-P parallel:clk=7:d0=0:d1=1:d2=2:d3=3:d4=4:d5=5:d6=6 -A parallel");
    runDecoder(
        state, words, sigrok, [](std::vector<std::uint32_t>& w, const char* out, char* error) {
            return DecodeParallel(w.data(), out, 0, static_cast<std::int32_t>(w.size()), kRateCode,
                                  0x7F, 7, 1, 1, 1, 1, 16, nullptr, nullptr, error);
        });
}

// Rows run in this registration order, not the order the functions are defined in. Every row
// reports in milliseconds.
BENCHMARK(BM_DecodeI2C)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeASYNC)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeASYNC16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePS2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePS2_1MHz)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeCAN)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode1Wire)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeSerial)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeI2S)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeSPI)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeSPIVariable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeParallelUnclocked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeParallelClocked)->Unit(benchmark::kMillisecond);

}  // namespace
