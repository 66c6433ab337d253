// The packet framer: where packets begin and end in a stream.
#pragma once

#include <cstdint>

namespace veltra::presenter {

// Scans the stream's unscanned entries one at a time: the start condition
// while no packet is open, the end condition while one is. Returns 1 when a
// packet is complete ([packetStart, write) of the ring; entries excluded from
// it stand right after it and are counted in the framer's excluded count),
// 0 when every entry was scanned without completing one.
int FindPacket(int stream);

// Searches the end values of the stream's protocol in its open packet, after
// the packet's first entry: on X, then on Y when nothing was found on X; the
// first value in file order that is found wins, with the stream bit position
// of its first bit. FindEndValue walks the whole packet. FindEndValueResuming
// gives the same answer from the entries appended since its previous call on
// the same packet (none of which held a value then), so that an open packet
// is not searched from its start for every entry.
bool FindEndValue(int stream, std::uint32_t& value, std::uint32_t& firstBit);
bool FindEndValueResuming(int stream, std::uint32_t& value, std::uint32_t& firstBit);

}  // namespace veltra::presenter
