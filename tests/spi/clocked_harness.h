// Helpers of the SPI and synchronous-serial plug-in tests: raw sample
// patterns, block-wise feeding, the ring and the output file, and the
// decoders' number formats (written here with the C library's printf, so
// the decoders' own formatting is checked against it).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "extractor_exports.h"

namespace clockedtest {

inline constexpr std::uint8_t kSelect = 0x40, kClock = 0x08, kData1 = 0x10, kData2 = 0x20;
inline constexpr std::size_t kBlock = 65'536;
inline const std::string kHeader = "\nTimestamp(secs),DATA1,DATA2,Notes";

// Raw pod samples built level by level.
struct Samples {
    std::vector<std::uint8_t> bytes;
    std::uint8_t level = 0;
    Samples& hold(std::size_t n) {
        bytes.insert(bytes.end(), n, level);
        return *this;
    }
    Samples& set(std::uint8_t mask, bool high, std::size_t n = 4) {
        level = high ? (level | mask) : (level & ~mask);
        return hold(n);
    }
    // One bit on both data lines, then a full clock pulse from the current
    // clock level: the first edge comes after `setup` samples; returns the
    // sample index of each of the pulse's two edges.
    std::pair<std::size_t, std::size_t> pulse(bool d1, bool d2, std::size_t setup = 3, std::size_t width = 4) {
        set(kData1, d1, 0).set(kData2, d2, setup);
        const std::size_t first = bytes.size();
        set(kClock, !(level & kClock), width);
        const std::size_t second = bytes.size();
        set(kClock, !(level & kClock), width);
        return {first, second};
    }
    // A word of `bits` bits on both lines (the same clock edges), MSB or
    // LSB first; returns the sample index of the last bit's first edge.
    std::size_t word(std::uint32_t d1, std::uint32_t d2, unsigned bits, bool msbFirst = true) {
        std::size_t last = 0;
        for (unsigned b = 0; b < bits; ++b) {
            const unsigned k = msbFirst ? bits - 1 - b : b;
            last = pulse((d1 >> k) & 1, (d2 >> k) & 1).first;
        }
        return last;
    }
};

inline std::string timeText(std::uint64_t sample, double rate = 24e6) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%f", static_cast<double>(sample) / rate);
    return buf;
}

inline std::string hex(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%X", v);
    return buf;
}

inline std::string drainRing() {
    std::string out(ExtractionBufferCount(), '\0');
    if (!out.empty()) GetNextData(reinterpret_cast<std::uint8_t*>(out.data()), static_cast<std::uint32_t>(out.size()));
    return out;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Feeds samples to a decoder in whole blocks, as the worker does; the last
// block is padded with the last sample (the lines hold their levels).
template <class Decode>
void feed(const std::vector<std::uint8_t>& samples, std::uint8_t* block, Decode decode) {
    for (std::size_t at = 0; at < samples.size(); at += kBlock) {
        const std::size_t n = std::min(kBlock, samples.size() - at);
        std::memcpy(block, samples.data() + at, n);
        std::memset(block + n, samples[at + n - 1], kBlock - n);
        decode();
    }
}

}  // namespace clockedtest
