// Shared set-up of the sample-file and settings-file tests: a private temp
// folder, the capture state reset around each test, and buffers of exactly
// the length handed to the driver, so that AddressSanitizer sees any access
// past them.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "capture/capture_state.h"

namespace veltra::testing {

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string, not an
// error.
inline std::string readBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Binary and truncating, so the file holds exactly these bytes with no newline translation.
inline void writeBytes(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Least significant byte first: 0x11223344 becomes the bytes 44 33 22 11.
inline std::string le32(std::uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
            static_cast<char>(v >> 24)};
}

// Throws std::out_of_range if fewer than four bytes remain from `at`.
inline std::uint32_t le32At(const std::string& bytes, std::size_t at) {
    const auto b = [&](std::size_t i) {
        // Going through unsigned char keeps a byte such as 0xA5 from sign-extending to 0xFFFFFFA5
        // and spilling into the higher bytes.
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes.at(at + i)));
    };
    return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}

inline std::string wordsAsBytes(const std::vector<std::uint32_t>& words) {
    std::string out;
    for (std::uint32_t w : words) out += le32(w);
    return out;
}

// Words that differ from position to position and from seed to seed.
inline std::vector<std::uint32_t> pattern(std::size_t n, std::uint32_t seed) {
    // Xorshift steps with shifts 13, 17 and 5. The "+ 1" makes seed 0 start at 1, since a state of
    // 0 would stay 0 for every word.
    std::vector<std::uint32_t> v(n);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& w : v) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        w = x;
    }
    return v;
}

class FilesFixture : public ::testing::Test {
  protected:
    // Parameterised test names hold '/', which would add folder levels, so it is replaced. The pid
    // keeps separate test processes from sharing a folder.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name) {
            if (c == '/') c = '_';
        }
        dir_ = std::filesystem::temp_directory_path() /
               ("veltra_files_" + std::to_string(::getpid()) + "_" + name);
        std::filesystem::create_directories(dir_);
        gCapture = CaptureState{};
    }
    // The capture state is cleared before the fixture's buffers are freed, so gCapture never keeps
    // pointers to released memory between tests.
    void TearDown() override {
        gCapture = CaptureState{};
        std::filesystem::remove_all(dir_);
    }

    std::string path(const char* name) const { return (dir_ / name).string(); }

    // Makes the SampleBuffer: n words (exactly), filled with words.
    std::uint32_t* useBuffer(std::vector<std::uint32_t> words) {
        // Allocated at exactly words.size(), so any driver access past the length lands outside
        // the heap block.
        buffer_ = std::make_unique<std::uint32_t[]>(words.size());
        std::copy(words.begin(), words.end(), buffer_.get());
        gCapture.sampleBuffer = buffer_.get();
        gCapture.bigBufferLength = static_cast<std::uint32_t>(words.size());
        // Both lengths are set to the word count; a test that needs a different one overwrites it
        // after this call.
        gCapture.captureLength = gCapture.bigBufferLength;
        return buffer_.get();
    }
    std::uint32_t* useBuffer(std::size_t n, std::uint32_t fill) {
        return useBuffer(std::vector<std::uint32_t>(n, fill));
    }
    // Makes the SecondBuffer: n words (exactly).
    std::uint32_t* useSecondBuffer(std::vector<std::uint32_t> words) {
        // Only the pointer changes; the lengths stay those of the sample buffer.
        second_ = std::make_unique<std::uint32_t[]>(words.size());
        std::copy(words.begin(), words.end(), second_.get());
        gCapture.secondBuffer = second_.get();
        return second_.get();
    }

    // Copies from wherever gCapture.sampleBuffer points at the time, so n must not exceed that
    // buffer's length.
    std::vector<std::uint32_t> sampleBuffer(std::size_t n) const {
        return {gCapture.sampleBuffer, gCapture.sampleBuffer + n};
    }
    std::vector<std::uint32_t> secondBuffer(std::size_t n) const {
        return {gCapture.secondBuffer, gCapture.secondBuffer + n};
    }

    std::filesystem::path dir_;
    // These own the memory gCapture points into and live until the fixture is destroyed, after
    // TearDown.
    std::unique_ptr<std::uint32_t[]> buffer_;
    std::unique_ptr<std::uint32_t[]> second_;
};

}  // namespace veltra::testing
