// The SPI plug-in's decoder as its glue and the tests drive it: the settings
// step of StartExtraction, the worker thread's start and its step per block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "clocked_decoder.h"

namespace veltra::spi {

inline constexpr std::size_t kSamplesPerBlock = 65'536;

// Where the worker takes each StreamBuffer.
std::uint8_t* StreamBlock();

// StartExtraction's arguments after the pod's preparation: stores the
// settings and forgets the word boundaries.
void StoreSettings(std::uint32_t rateCode, std::uint32_t msbFirst, std::uint32_t edge,
                   std::uint8_t ssMask, std::uint8_t sclkMask, std::uint8_t mosiMask,
                   std::uint8_t misoMask, std::uint8_t mosiEdge, std::uint8_t misoEdge,
                   std::uint8_t ssLevel, std::uint8_t flags);

// The worker thread's start: the sample counter to 0, the next block is the
// first (it writes the header).
void BeginRun();

// The worker's step per block: decodes the stream block.
void SPIDecodeLive();

const extractor::ClockedDecoder& Decoder();

}  // namespace veltra::spi
