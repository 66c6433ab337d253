// The stream rings and the bit-level views of a packet.
//
// A packet is the run of entries [packetStart, write) of a stream's ring. Its
// bits are counted in two ways that must not be mixed up:
//
//   stream bit position   every entry in ring order adds its `bits` (events
//                         add 0), whatever its channel. Used by value matching,
//                         trimming, the entry lookup, the bus-event test and
//                         the framer's lengths.
//   channel bit position  only data entries (isEvent 0, bits > 0) of one
//                         channel count. Used by field reading.
//
// Within an entry bits come most significant first: bit (bits - 1) first.
// Every view walks the packet from its start; nothing allocates.
#pragma once

#include <cstdint>

#include "presenter/presenter_state.h"

namespace veltra::presenter {

inline std::uint32_t RingNext(std::uint32_t i) {
    return (i + 1) & kRingMask;
}
inline std::uint32_t RingCount(std::uint32_t from, std::uint32_t to) {
    return (to - from) & kRingMask;
}

// Appends at the write index. 0 and nothing changed when the ring is full.
int PushDataStreamEntry(int stream, const DataStreamEntry& entry);
// Removes and returns the oldest entry; the scan index never falls behind the
// packet start. Only for a ring that is not empty.
DataStreamEntry PopDataStreamEntry(int stream);
bool DataStreamEmpty(int stream);
bool DataStreamNotFull(int stream);
// Packet start and scan index become newStart; the write index advances by the
// excluded count (entries after the packet that are scanned again).
void ConsumePacket(int stream, std::uint32_t newStart, std::uint32_t excluded);

// Sum of `bits` over the packet's entries of a channel (3: every entry).
std::uint32_t SumChannelBits(int stream, int channel);
std::uint32_t SumStreamBits(int stream);
// Ring index of the entry that holds a stream bit position, or -1.
std::int32_t EntryAtBitOffset(int stream, std::uint32_t position);

struct FieldRead {
    std::uint32_t value;
    std::uint32_t sampleIndex;     // of the entry holding the first bit
    std::uint32_t textOffset;      // of the entry holding the first bit
    std::uint32_t nextTextOffset;  // of the entry after the one holding the last bit
};
// Reads `count` bits at a channel bit position. Returns 1, or 0 with value 0
// when the channel holds too few bits; then (and for 0 bits) the positions are
// those of the packet's own first entry. Fields wider than 32 bits keep the
// low 32 bits of their value.
int ReadFieldBits(int stream, std::uint32_t position, std::uint32_t count, int channel,
                  bool msbFirst, FieldRead& out);

// ReadFieldBits for a run of reads at rising positions on one channel (the
// chunks of a wide field): each read continues from where the previous one
// began instead of walking the packet from its start. Valid while the
// stream's ring does not change.
class FieldCursor {
  public:
    FieldCursor(int stream, int channel);
    int read(std::uint32_t position, std::uint32_t count, bool msbFirst, FieldRead& out);

  private:
    int stream_;
    int channel_;
    std::uint32_t index_;       // a data entry of the channel at or before the next read
    std::uint64_t entryStart_;  // channel bit position of its first bit
};

// The value accumulator of the start and end values (bits 1 to 32) over the
// entries [from, to) of one channel, continuing from the state `scan`; entries
// of other channels and events only advance its position. With a value, stops
// at its first match and returns true with the stream bit position of the
// value's first bit; without one, only brings `scan` up to `to`.
bool ScanForValue(const DataStreamRing& r, std::uint32_t from, std::uint32_t to, int channel,
                  bool bytewise, int bits, std::uint32_t mask, const std::uint32_t* value,
                  ValueScan& scan, std::uint32_t& firstBit);

// Sliding search for a start or end value (count 1 to 32 bits) on one channel,
// after skipping `skip` entries. Returns 1 and the stream bit position of the
// value's first bit when found.
int MatchValue(std::uint32_t value, std::uint32_t mask, int stream, int count, bool bytewise,
               int channel, int skip, std::uint32_t& firstBit);

// Drops everything before a stream bit position from the packet.
void TrimToMatch(int stream, std::uint32_t position);

// Tests for a bus event at a stream bit position (negative code: its absence).
int MatchBusEvent(int stream, std::uint32_t position, int code);

// sampleIndex of the entry k places after the packet start (0 when the packet
// is shorter).
std::uint32_t EntryTimestamp(int stream, std::uint32_t k);

}  // namespace veltra::presenter
