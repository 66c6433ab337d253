// The packet presenter as one offline decode sees it, and all that the
// presenter learns of that decode:
//
//   BeginDecodeRun(protocol, packets, rate, error)    once, before decoding
//   EventWords(words)                                 the signals to watch
//   FeedDecodeEntry(..., textOffset, textReached)     per entry, stream 0
//   EndDecodeRun()                                    once, at the end
//
// The decoder gives the sample rate of its recording when the run starts
// (the framer measures TIMEOUT gaps with it) and, with every entry, the
// byte offset its output file has reached at that moment: a packet that the
// entry completes prints it as the end of its span. That is all that passes
// between them: the presenter reads no state of the decoders, and the
// decoders see nothing of its tables but the event words.
#pragma once

#include <cstdint>

// The presenter's trace, where a decode whose run cannot start says so.
#include "presenter/trace.h"

namespace veltra::presenter {

// START and END event words of each of the seven protocol records.
inline constexpr int kEventWordCount = 14;

// Starts a decode: InitializePacketPresenter with the run's sample rate in
// Hz. 1, or 0 with the message in errorText (room for 2,000 characters).
std::int32_t BeginDecodeRun(const char* protocolFile, const char* packetFile,
                            std::int32_t sampleRate, char* errorText);

// The START and then the END event word of each protocol record in order,
// all seven whether or not the protocol file defines them.
void EventWords(std::uint32_t (&words)[kEventWordCount]);

// Appends one entry to a stream (the decoders feed stream 0) and prints
// every packet it completes, with textReached as the decoder output's
// length now. Always 0.
std::int32_t FeedDecodeEntry(std::int32_t stream, std::uint32_t sampleIndex, std::uint8_t data,
                             std::uint8_t bits, std::uint8_t channel, std::uint8_t isEvent,
                             std::uint32_t textOffset, std::uint32_t textReached);

// Ends the decode: closes the packet file. Always 1.
std::int32_t EndDecodeRun();

// A gap of count samples at rate Hz in microseconds, truncated toward zero
// to a signed 32-bit number: the measure of the TIMEOUT test, which the
// decoders' SamplesToMicroseconds shares. A rate of 0 has no microseconds:
// the result is then 0 and `valid` false.
std::int32_t SamplesToMicroseconds(std::int32_t count, std::int32_t rate, bool& valid);

}  // namespace veltra::presenter
