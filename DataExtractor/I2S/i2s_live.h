// I2SDecodeLive: the I2S plug-in's decoder as its glue and the tests drive
// it: the settings step of StartExtraction, the worker thread's start and its
// step per block.
//
// Per rising clock edge: a word begins when the count of rising edges since
// the last WS change equals the mode (0 left-justified, 1 I2S); otherwise the
// bit index moves on (wrapping from 31 to 0). The bit is weighted by its index
// (MSB or LSB first); at index word size - 1 the word is complete and goes to
// the channel that the WS level at its first bit names. The first channel's
// word opens a line with its time; the second channel's word ends it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace veltra::i2s {

inline constexpr std::size_t kSamplesPerBlock = 65'536;

struct Settings {
    std::uint32_t sampleRate = 24'000'000;  // Hz, for the time stamps
    std::uint8_t wsMask = 0x40;
    std::uint8_t clockMask = 0x08;
    std::uint8_t dataMask = 0x10;
    std::uint8_t wordBits = 16;  // 8 times the bytes per channel
    std::uint8_t mode = 1;       // 0 left-justified, else I2S with this delay in edges
    bool msbFirst = true;
};

// Where the worker takes each StreamBuffer.
std::uint8_t* StreamBlock();

// StartExtraction's arguments after the pod's preparation.
void StoreSettings(std::uint32_t rateCode, std::uint8_t wsMask, std::uint8_t clockMask,
                   std::uint8_t dataMask, std::uint8_t bytesPerChannel, std::uint8_t mode,
                   std::uint8_t msbFirst);

// The worker thread's start: the sample counter and the line to 0, the next
// block is the first (its first sample gives the lines' levels).
void BeginRun();

// The worker's step per block: decodes the stream block.
void I2SDecodeLive();

// Samples of the blocks decoded in this run.
std::uint64_t SampleCounter();

}  // namespace veltra::i2s
