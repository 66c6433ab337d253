// One entry into one of the presenter's streams, whoever feeds it: the
// exported SendDataStream and the decode feed (decode_feed.h) from outside,
// the layer feed (packet_output.cpp) from inside, for the streams of the
// protocols that a printed field names.
#pragma once

#include <cstdint>

namespace veltra::presenter {

// Appends the entry to stream 0-6 (a full ring drops it) and then, while the
// framer finds a complete packet, runs the decode steps, prints the packet
// and consumes it. Leaves the text offset reached as it is.
void FeedStream(int stream, std::uint32_t sampleIndex, std::uint8_t data, std::uint8_t bits,
                std::uint8_t channel, std::uint8_t isEvent, std::uint32_t textOffset);

}  // namespace veltra::presenter
