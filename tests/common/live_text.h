// Helpers of the live-extractor tests: the plug-in's ring and output file,
// block-wise feeding of a decoder, and the number formats of the decoded text
// (written here with the C library's printf, so the decoders' own formatting
// is checked against it). Include after the plug-in's public header.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "extractor_exports.h"
#include "sim/stimulus.h"
#include "text_file.h"

namespace veltra::test {

inline constexpr std::size_t kLiveBlock = 65'536;

// Takes all the text waiting in the plug-in's ring.
inline std::string drainRing() {
    std::string out(ExtractionBufferCount(), '\0');
    if (!out.empty())
        GetNextData(reinterpret_cast<std::uint8_t*>(out.data()),
                    static_cast<std::uint32_t>(out.size()));
    return out;
}

// The text with every "\n" as CR LF, as the output file holds it.
inline std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

inline std::string timeText(std::uint64_t sample, double rate) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%f", static_cast<double>(sample) / rate);
    return buf;
}

inline std::string hexText(std::uint32_t v, const char* format = "%X") {
    char buf[16];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

// Feeds samples to a decoder in whole blocks, as the worker does; the last
// block is padded with the last sample (the lines hold their levels).
template <class Decode>
void feedBlocks(const std::vector<std::uint8_t>& samples, std::uint8_t* block, Decode decode) {
    for (std::size_t at = 0; at < samples.size(); at += kLiveBlock) {
        const std::size_t n = std::min(kLiveBlock, samples.size() - at);
        std::memcpy(block, samples.data() + at, n);
        std::memset(block + n, samples[at + n - 1], kLiveBlock - n);
        decode();
    }
}

// The first `bytes` of a stimulus's stream, read in odd pieces as the pod's
// transfers take them: the stream must not depend on how it is read.
inline std::vector<std::uint8_t> readInOddPieces(sim::Stimulus& stimulus, std::size_t bytes) {
    std::vector<std::uint8_t> samples(bytes);
    for (std::size_t at = 0; at < samples.size();) {
        const std::size_t n = std::min<std::size_t>(12'345, samples.size() - at);
        stimulus.read(samples.data() + at, n);
        at += n;
    }
    return samples;
}

// A test of a live decoder driven directly: it starts with an empty ring and
// an open output file (path_), which is removed afterwards.
class LiveFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CloseVeltraFile();
        drainRing();
        path_ = ::testing::TempDir() + "live_" + std::to_string(::getpid()) + ".txt";
        ASSERT_EQ(OpenVeltraFile(path_.c_str()), 1);
    }
    void TearDown() override {
        CloseVeltraFile();
        std::remove(path_.c_str());
    }
    // Closes the output file and returns what it holds.
    std::string fileText() {
        CloseVeltraFile();
        return readFile(path_);
    }
    std::string path_;
};

}  // namespace veltra::test
