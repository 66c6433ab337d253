// OneWireDecodeLive: the 1-Wire plug-in's decoder as its glue and the tests
// drive it: the settings step of StartExtraction and the worker's step per
// block.
//
// The decoder counts the samples of each low pulse (the falling-edge sample
// counts 0). Phase 0 waits for a reset: a pulse whose count exceeds the reset
// length (a low of 456 us or more, the rule shared with the offline decoder in
// onewire_reset.h) writes the line's start. Phase 1 waits for the presence pulse: a
// pulse of at least the presence length (60 us) starts the data phase. Phase 2
// takes a bit at the first sample whose count since the falling edge exceeds
// the bit delay, and a low of more than the long low goes back to phase 0,
// whose measurement then carries on (the pulse may be the next reset).
#pragma once

#include <cstddef>
#include <cstdint>

namespace veltra::onewire {

inline constexpr std::size_t kSamplesPerBlock = 65'536;

// The settings and the lengths in samples that StartExtraction derives.
struct Settings {
    std::uint32_t sampleRate = 4'000'000;
    std::uint32_t resetLength = 1822;    // ResetCountThreshold: a low of 456 us or more
    std::uint32_t longLow = 480;         // rate / 8333: 120 us
    std::uint32_t presenceLength = 240;  // rate / 16666: 60 us
    std::uint32_t bitDelay = 60;         // rate / 66666: 15 us
    std::uint8_t dataMask = 0x10;
    bool timestamps = true;
};

Settings SettingsFor(std::uint32_t rateCode, std::uint8_t dataMask, std::uint8_t timestamps);

// Where the worker takes each StreamBuffer.
std::uint8_t* StreamBlock();

// StartExtraction's step after the pod's preparation: stores the settings,
// phase 0, no pulse measured, bit count and sample counter 0. The previous
// DQ level stays from the last run.
void Reset(const Settings& settings);

// The worker's step per block: decodes the stream block.
void OneWireDecodeLive();

// For inspection: the phase (0 reset, 1 presence, 2 data) and the samples of
// the blocks decoded since the reset.
int Phase();
std::uint64_t SampleCounter();

}  // namespace veltra::onewire
