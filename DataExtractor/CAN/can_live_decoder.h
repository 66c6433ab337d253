// The live CAN decoder: frames from the receive line (0x10) of raw pod
// samples at 8 MHz. Each bit is sampled at 75 % of the bit time, with hard
// resynchronisation on the falling edges; runs of seven equal bits end a
// frame (recessive) or mark an error or overload flag (dominant); stuff bits
// are removed and the fields split by the logic shared with the offline CAN
// decoder (can_frame.h).
//
// It works on a SampleWindow: each call looks for frames that start in the
// first half and follows them into the second half; it carries its resume
// point to the next call, for which the caller has moved the second half
// into the first. A frame still open 131,070 samples less one bit time into
// the window is abandoned.
//
// The plug-in keeps one LiveDecoder in static storage; tests make their own.
// The output goes through a LiveOutput, so tests can see it without the
// skeleton's ring.
#pragma once

#include <cstddef>
#include <cstdint>

#include "live_output.h"
#include "rate_code.h"
#include "sample_window.h"

namespace veltra::can {

// The stream's rate, whatever the bit rate: 8 MHz.
inline constexpr std::uint32_t kRateCode = rateCodeOf(8'000'000);
inline constexpr std::uint32_t kSampleRate = rateHz(kRateCode);
inline constexpr std::uint32_t kBlockSamples = 65'536;
inline constexpr std::size_t kMaxFrameBits = 100'000;
inline constexpr std::uint8_t kRx = 0x10;  // yellow wire

struct LiveOptions {
    std::uint32_t bitRate = 250'000;
    bool showErrors = true;
    bool raw = false;
    bool csv = true;  // wins over spaced
    bool spaced = false;
    bool timestamps = true;
    std::uint32_t maxId = 0xFFFFFFFF;
    std::uint32_t minId = 0;
    // Accepted and kept, without effect on the output.
    std::uint8_t unused4 = 0, unused5 = 0;
};

// True when the bit rate gives a usable bit time at 8 MHz: more than 0, at
// most 6,000,000 bit/s (1.33 samples a bit), below 2^31 (a positive bit time
// when taken as a signed 32-bit value).
constexpr bool BitRateUsable(std::uint32_t bitRate) {
    return bitRate != 0 && bitRate <= 6'000'000;
}

using extractor::LiveOutput;

class LiveDecoder {
  public:
    explicit LiveDecoder(LiveOutput& out) : out_(out) {}

    // The SampleWindow; the caller fills the second half.
    extractor::SampleWindow& window() { return window_; }

    // Stores the options, fills the window with 0xFF, sets the resume point
    // and the sample counter to 0 and writes the header of the output mode.
    void reset(const LiveOptions& options);

    // Decodes the frames that start in the first half of the window.
    void decode();

    std::uint32_t carriedStart() const { return carried_; }
    std::uint64_t sampleCounter() const { return counter_; }

  private:
    void printFrame(std::uint32_t start, std::size_t count);
    void append(const char* s, std::size_t n);
    // value in exactly `digits` upper-case hexadecimal digits (at most 8).
    void appendHex(std::uint32_t value, int digits);
    void appendDigit(std::uint8_t value);
    void flush();

    LiveOutput& out_;
    LiveOptions opt_;
    std::uint32_t carried_ = 0;
    // The scan before the last call's end had passed a recessive sample but
    // found no start of frame: the next call looks for a dominant one at once.
    bool idleSeen_ = false;
    std::uint64_t counter_ = 0;

    std::uint8_t sampled_[kMaxFrameBits];
    std::uint8_t unstuffed_[kMaxFrameBits];
    char text_[512];
    std::size_t used_ = 0;
    extractor::SampleWindow window_;
};

}  // namespace veltra::can
