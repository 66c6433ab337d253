// The synchronous-serial plug-in's decoder as its glue and the tests drive
// it: the settings step of StartExtraction, the worker thread's start and its
// step per block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "clocked_decoder.h"

namespace veltra::serial {

inline constexpr std::size_t kSamplesPerBlock = 65'536;

// Where the worker takes each StreamBuffer.
std::uint8_t* StreamBlock();

// True for the word sizes that the decoder takes: 1 to 32 bits.
constexpr bool ValidWordBits(std::uint8_t bits) {
    return bits >= 1 && bits <= 32;
}

// StartExtraction's arguments after the pod's preparation: stores the
// settings and forgets the word boundaries. wordBits must be valid.
void StoreSettings(std::uint32_t rateCode, std::uint32_t msbFirst, std::uint32_t clockEdge,
                   std::uint32_t alignWord, std::uint8_t selectLevel, std::uint8_t flags,
                   std::uint8_t wordBits);

// The worker thread's start: the sample counter to 0, the next block is the
// first (it writes the header).
void BeginRun();

// The worker's step per block: decodes the stream block.
void SerialDecodeLive();

const extractor::ClockedDecoder& Decoder();

}  // namespace veltra::serial
