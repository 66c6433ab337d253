// Helpers of the SPI and synchronous-serial plug-in tests: raw sample
// patterns, and the live-extractor helpers with these buses' defaults.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../common/live_text.h"
#include "../common/rate_codes.h"

namespace clockedtest {

inline constexpr std::uint8_t kSelect = 0x40, kClock = 0x08, kData1 = 0x10, kData2 = 0x20;
inline constexpr std::size_t kBlock = veltra::test::kLiveBlock;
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
    std::pair<std::size_t, std::size_t> pulse(bool d1, bool d2, std::size_t setup = 3,
                                              std::size_t width = 4) {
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
    return veltra::test::timeText(sample, rate);
}

inline std::string hex(std::uint32_t v) {
    return veltra::test::hexText(v);
}

using veltra::test::crlf;
using veltra::test::drainRing;
using veltra::test::readFile;

// Feeds samples to a decoder in whole blocks, as the worker does; the last
// block is padded with the last sample (the lines hold their levels).
template <class Decode>
void feed(const std::vector<std::uint8_t>& samples, std::uint8_t* block, Decode decode) {
    veltra::test::feedBlocks(samples, block, decode);
}

// A decoder test with an empty ring and an open output file; run() starts a
// run with the arguments, decodes the samples (hand-built, or a synthesised
// stream of raw pod bytes) and returns the text.
template <class Args, void (*Start)(const Args&), void (*Decode)(const std::vector<std::uint8_t>&)>
class LiveTest : public veltra::test::LiveFileTest {
  protected:
    std::string run(const Args& args, const std::vector<std::uint8_t>& samples) {
        Start(args);
        Decode(samples);
        return drainRing();
    }
    std::string run(const Args& args, const Samples& s) { return run(args, s.bytes); }
};

// A table row of hand-built samples: the arguments, and a builder that
// appends the samples and returns the expected text after the header.
template <class Args>
struct PatternCase {
    const char* name;
    Args args;
    std::string (*build)(Samples&);
};

// The default arguments with one change: with(lambda) in a table row.
template <class Args>
struct With {
    Args operator()(void (*change)(Args&)) const {
        Args a;
        change(a);
        return a;
    }
};

}  // namespace clockedtest
