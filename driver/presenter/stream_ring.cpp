/*
 * Keeps each stream's entries in a ring of gPresenter indexed with kRingMask, with the pending
 * packet running from packetStart up to write, and gives the framer bit-level views of it.
 * PushDataStreamEntry adds at write; MatchValue, MatchBusEvent, the bit sums and FieldCursor only
 * read the packet, while TrimToMatch, PopDataStreamEntry and ConsumePacket remove from its front.
 * Popping, consuming and a trim that cuts an entry each raise the ring's epoch.
 */
#include "presenter/stream_ring.h"

namespace veltra::presenter {
namespace {

DataStreamRing& ring(int stream) {
    return gPresenter.rings[stream];
}

bool isChannelData(const DataStreamEntry& e, int channel) {
    return e.isEvent == 0 && e.bits > 0 && e.channel == channel;
}

}  // namespace

int PushDataStreamEntry(int stream, const DataStreamEntry& entry) {
    DataStreamRing& r = ring(stream);
    const std::uint32_t next = RingNext(r.write);
    // write reaching packetStart would mean empty, so one slot stays unused and a full ring drops
    // the entry.
    if (next == r.packetStart) return 0;
    r.entries[r.write] = entry;
    r.write = next;
    return 1;
}

DataStreamEntry PopDataStreamEntry(int stream) {
    DataStreamRing& r = ring(stream);
    const DataStreamEntry e = r.entries[r.packetStart];
    // Keeps scan from pointing at the popped slot.
    if (r.scan == r.packetStart) r.scan = RingNext(r.scan);
    r.packetStart = RingNext(r.packetStart);
    ++r.epoch;
    return e;
}

bool DataStreamEmpty(int stream) {
    return ring(stream).write == ring(stream).packetStart;
}

bool DataStreamNotFull(int stream) {
    return RingNext(ring(stream).write) != ring(stream).packetStart;
}

void ConsumePacket(int stream, std::uint32_t newStart, std::uint32_t excluded) {
    DataStreamRing& r = ring(stream);
    // The mask wraps an unwrapped newStart.
    r.packetStart = r.scan = newStart & kRingMask;
    r.write = (r.write + excluded) & kRingMask;
    ++r.epoch;
}

std::uint32_t SumChannelBits(int stream, int channel) {
    const DataStreamRing& r = ring(stream);
    std::uint32_t sum = 0;
    for (std::uint32_t i = r.packetStart; i != r.write; i = RingNext(i)) {
        const DataStreamEntry& e = r.entries[i];
        if (channel == kChannelXorY || e.channel == channel) sum += e.bits;
    }
    return sum;
}

std::uint32_t SumStreamBits(int stream) {
    return SumChannelBits(stream, kChannelXorY);
}

std::int32_t EntryAtBitOffset(int stream, std::uint32_t position) {
    const DataStreamRing& r = ring(stream);
    std::uint32_t sum = 0;
    for (std::uint32_t i = r.packetStart; i != r.write; i = RingNext(i)) {
        const std::uint32_t bits = r.entries[i].bits;
        // Gives the first entry starting at or past position, or holding it: with bits 8, 0, 8 and
        // position 8 that is the zero-bit entry at index 1; a position at or past the packet's
        // total bits gives -1.
        if (sum >= position || sum + bits > position) return static_cast<std::int32_t>(i);
        sum += bits;
    }
    return -1;
}

int ReadFieldBits(int stream, std::uint32_t position, std::uint32_t count, int channel,
                  bool msbFirst, FieldRead& out) {
    FieldCursor cursor(stream, channel);
    return cursor.read(position, count, msbFirst, out);
}

FieldCursor::FieldCursor(int stream, int channel)
    : stream_(stream), channel_(channel), index_(ring(stream).packetStart), entryStart_(0) {}

int FieldCursor::read(std::uint32_t position, std::uint32_t count, bool msbFirst, FieldRead& out) {
    const DataStreamRing& r = ring(stream_);
    const bool empty = r.packetStart == r.write;
    const DataStreamEntry& first = r.entries[r.packetStart];
    out.value = 0;
    out.sampleIndex = empty ? 0 : first.sampleIndex;
    out.textOffset = empty ? gPresenter.textReached : first.textOffset;
    out.nextTextOffset = out.textOffset;
    if (count == 0) return 1;
    // A position lower than the cached entry's start restarts from the packet start.
    if (position < entryStart_) {
        index_ = r.packetStart;
        entryStart_ = 0;
    }

    const std::uint64_t end =
        static_cast<std::uint64_t>(position) + count;  // one past the last bit
    std::uint64_t cp = entryStart_;  // channel bit position of the current entry's first bit
    std::uint32_t value = 0;
    std::uint32_t taken = 0;
    for (std::uint32_t i = index_; i != r.write; i = RingNext(i)) {
        const DataStreamEntry& e = r.entries[i];
        if (!isChannelData(e, channel_)) continue;
        const std::uint64_t entryEnd = cp + e.bits;
        // Entries ending at or before position are skipped; the first reaching past it is cached
        // for the next read.
        if (entryEnd > position) {
            if (taken == 0) {
                index_ = i;
                entryStart_ = cp;
            }
            for (int b = e.bits - 1; b >= 0; --b) {
                // For an 8-bit entry with entryEnd 16, bit 7 is at 8 and bit 0 at 15.
                const std::uint64_t at = entryEnd - 1 - static_cast<std::uint32_t>(b);
                if (at < position) continue;
                if (at >= end) break;
                const std::uint32_t bit = (e.data >> b) & 1u;
                if (taken == 0) {
                    out.sampleIndex = e.sampleIndex;
                    out.textOffset = e.textOffset;
                }
                // The k-th bit read lands at bit (count-1-k) most significant
                // first, at bit k least significant first; above 31 it is lost.
                const std::uint32_t dest = msbFirst ? count - 1 - taken : taken;
                // Bits 1, 0, 1, 1 with count 4 give 11 most significant first and 13 least
                // significant first; with count 40 most significant first, the first 8 bits get
                // dest 39 to 32 and drop out.
                if (dest < 32) value |= bit << dest;
                ++taken;
            }
            if (taken == count) {
                const std::uint32_t next = RingNext(i);
                out.value = value;
                // The next entry counts whatever its channel; after the last entry, textReached is
                // used.
                out.nextTextOffset =
                    next == r.write ? gPresenter.textReached : r.entries[next].textOffset;
                return 1;
            }
        }
        cp = entryEnd;
    }
    // The packet ended first: the read fails with the packet's own positions.
    out.sampleIndex = empty ? 0 : first.sampleIndex;
    out.textOffset = empty ? gPresenter.textReached : first.textOffset;
    out.nextTextOffset = out.textOffset;
    return 0;
}

bool ScanForValue(const DataStreamRing& r, std::uint32_t from, std::uint32_t to, int channel,
                  bool bytewise, int bits, std::uint32_t mask, const std::uint32_t* value,
                  ValueScan& scan, std::uint32_t& firstBit) {
    // bits 8 with mask 0xFFFFFFFF compares only the low 8 bits.
    const std::uint32_t window = bits >= 32 ? mask : mask & ((1u << bits) - 1u);
    const std::uint32_t want = value ? *value & window : 0;
    const std::uint64_t need = bits > 0 ? static_cast<std::uint64_t>(bits) : 0;
    for (std::uint32_t i = from; i != to; i = RingNext(i)) {
        const DataStreamEntry& e = r.entries[i];
        if (e.channel != channel || e.isEvent != 0 || e.bits == 0) {
            scan.position += e.bits;
            continue;
        }
        if (bytewise) {
            // Tests only at entry ends: 8-bit entries 0x12 and 0x34 with value 0x1234 and count 16
            // match after the second, at position 16 with firstBit 0.
            scan.accumulator = (scan.accumulator << e.bits) | e.data;
            scan.gathered += e.bits;
            scan.position += e.bits;
            if (value && scan.gathered >= need && (scan.accumulator & window) == want) {
                firstBit = static_cast<std::uint32_t>(scan.position - need);
                return true;
            }
            continue;
        }
        // Tests after each bit, so a match may begin inside an entry.
        for (int b = e.bits - 1; b >= 0; --b) {
            scan.accumulator = (scan.accumulator << 1) | ((e.data >> b) & 1u);
            ++scan.gathered;
            ++scan.position;
            if (value && scan.gathered >= need && (scan.accumulator & window) == want) {
                firstBit = static_cast<std::uint32_t>(scan.position - need);
                return true;
            }
        }
    }
    return false;
}

int MatchValue(std::uint32_t value, std::uint32_t mask, int stream, int count, bool bytewise,
               int channel, int skip, std::uint32_t& firstBit) {
    const DataStreamRing& r = ring(stream);
    std::uint32_t i = r.packetStart;
    ValueScan scan{0, 0, 0};
    // skip passes whole entries of any channel but keeps their bits, so firstBit is still counted
    // from the packet start; fewer than skip entries gives 0.
    for (int k = 0; k < skip; ++k) {
        if (i == r.write) return 0;
        scan.position += r.entries[i].bits;
        i = RingNext(i);
    }
    return ScanForValue(r, i, r.write, channel, bytewise, count, mask, &value, scan, firstBit) ? 1
                                                                                               : 0;
}

void TrimToMatch(int stream, std::uint32_t position) {
    DataStreamRing& r = ring(stream);
    std::uint32_t start = 0;  // stream bit position of the first bit at packetStart
    while (r.packetStart != r.write) {
        DataStreamEntry& e = r.entries[r.packetStart];
        // Zero-bit entries at or before position are popped too. With entries of 8 and 8 bits and
        // position 10, the first is popped and the second keeps its low 6 bits, those after the
        // two already passed.
        if (e.bits > 0 && start + e.bits > position) {
            const std::uint32_t j = position - start;
            // A position at an entry's first bit leaves it whole and the epoch unchanged.
            if (j > 0) {
                ++r.epoch;
                e.bits = static_cast<std::uint8_t>(e.bits - j);
                e.data = static_cast<std::uint8_t>(e.data & ((1u << e.bits) - 1u));
            }
            return;
        }
        start += e.bits;
        PopDataStreamEntry(stream);
    }
}

int MatchBusEvent(int stream, std::uint32_t position, int code) {
    const DataStreamRing& r = ring(stream);
    std::uint64_t sum = 0;
    bool any = false;
    bool found = false;
    const int wanted = code < 0 ? -code : code;
    for (std::uint32_t i = r.packetStart; i != r.write; i = RingNext(i)) {
        const DataStreamEntry& e = r.entries[i];
        sum += e.bits;
        // sum is the position just after the entry, so a data entry ending at position and the
        // events after it all compare equal.
        if (sum > position) break;
        if (sum == position) {
            any = true;
            if (e.isEvent && e.data == wanted) found = true;
        }
    }
    if (code >= 0) return found ? 1 : 0;
    // A negative code needs some entry ending exactly at position and no event with that code
    // among them.
    return any && !found ? 1 : 0;
}

std::uint32_t EntryTimestamp(int stream, std::uint32_t k) {
    const DataStreamRing& r = ring(stream);
    // k counts events too.
    if (k >= RingCount(r.packetStart, r.write)) return 0;
    return r.entries[(r.packetStart + k) & kRingMask].sampleIndex;
}

}  // namespace veltra::presenter
