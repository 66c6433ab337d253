// Drives the live I2C decoder directly: samples go into the plug-in's stream
// block one 65,536-sample block at a time, and the text is read back from the
// ring and the output file.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../common/live_text.h"
#include "VeltraI2C.h"
#include "i2c_live.h"
#include "sim/i2c.h"

namespace i2ctest {

// The decoder's options in StartExtraction's order (the front end's I2C tab
// by default).
struct Options {
    std::uint8_t showNack = 1;
    std::uint8_t decimal = 0;
    std::uint8_t unused4 = 1;
    std::uint8_t raw = 0;
    std::uint8_t csv = 1;
    std::uint8_t unused7 = 0;
    std::uint8_t timestamps = 1;
    std::uint32_t sdaMask = 0x10;
    std::uint32_t sclMask = 0x08;
};

inline Options smbusTab() {
    Options o;
    o.csv = 0;
    return o;
}

inline void reset(const Options& o, std::uint32_t rate = 16'000'000) {
    I2CDecodeLiveReset(rate, o.showNack, o.decimal, o.unused4, o.raw, o.csv, o.unused7,
                       o.timestamps, o.sdaMask, o.sclMask);
}

static_assert(veltra::i2c::kSamplesPerBlock == veltra::test::kLiveBlock);

// Decodes the samples in whole blocks; the last block is padded with the
// last sample (the lines hold their levels).
inline void decode(const std::vector<std::uint8_t>& samples) {
    veltra::test::feedBlocks(samples, veltra::i2c::StreamBlock(), I2CDecodeLive);
}

using veltra::test::crlf;
using veltra::test::drainRing;
using veltra::test::readFile;
using veltra::test::timeText;

// The text that the decoder must write for well-formed traffic, from the
// items alone. startSamples: the sample index of each START's detection (the
// first sample after SDA's fall is visible), for the time stamps.
inline std::string expectedText(const std::vector<veltra::sim::I2cItem>& items, const Options& o,
                                const std::vector<std::uint64_t>& startSamples = {},
                                double rate = 16e6) {
    using Kind = veltra::sim::I2cItem::Kind;
    std::string out;
    bool idle = true, first = false;
    std::size_t starts = 0;
    for (const auto& item : items) {
        switch (item.kind) {
            case Kind::Start:
                if (idle && o.timestamps)
                    out += "\n" + timeText(startSamples.at(starts), rate) + ",";
                ++starts;
                out += "[S],";
                idle = false;
                first = true;
                break;
            case Kind::Stop:
                out += "[P],";
                idle = true;
                first = false;
                break;
            case Kind::Byte: {
                if (o.raw) {
                    out += static_cast<char>(item.value);
                } else {
                    char buf[8];
                    const char* format =
                        o.decimal ? (o.csv ? "%03d," : "%03d ") : (o.csv ? "%02X," : "%02X ");
                    std::snprintf(buf, sizeof buf, format, item.value);
                    out += buf;
                }
                if (first) out += (item.value & 1) ? "Read," : "Write,";
                first = false;
                if (!item.ack && o.showNack) out += "NACK,";
                break;
            }
            case Kind::Idle:
                break;
        }
    }
    return out;
}

// Synthesises items on the front end's wires and returns the samples and the
// detection sample of each START.
struct Synth {
    std::vector<std::uint8_t> samples;
    std::vector<std::uint64_t> startSamples;
};

inline Synth synthesise(const std::vector<veltra::sim::I2cItem>& items, double clockHz,
                        double leadIn = 0, double rate = 16e6) {
    veltra::sim::Waveform wave(rate);
    veltra::sim::I2cBus bus(wave, clockHz);
    bus.idle(leadIn);
    bus.send(items);
    bus.idlePeriods(4);
    Synth s;
    s.samples = wave.podBytes();
    for (double t : bus.startTimes()) s.startSamples.push_back(wave.sampleAt(t) + 1);
    return s;
}

}  // namespace i2ctest
