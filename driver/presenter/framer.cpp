/*
 * Finds the boundaries of packets in one stream's ring, one unscanned entry at a time. While no
 * packet is open, startsPacket tests the protocol's start condition and pops every entry before
 * the start, so that packetStart is the start entry. While a packet is open, endsPacket tests the
 * end condition. An end that excludes entries moves the ring's write index back and bumps its
 * epoch. FindEndValueResuming keeps its scan progress in the framer state, keyed by that epoch and
 * by packetStart, so any change to the packet discards it. FeedStream calls FindPacket until it
 * returns 0, handling and consuming each packet it completes.
 */
#include "presenter/framer.h"

#include "presenter/decode_feed.h"
#include "presenter/presenter_state.h"
#include "presenter/protocol_text.h"
#include "presenter/stream_ring.h"
#include "presenter/trace.h"

namespace veltra::presenter {
namespace {

// A condition on kChannelXorY accepts an entry on any channel.
bool meetsChannel(const DataStreamEntry& e, std::uint8_t channel) {
    return channel == kChannelXorY || e.channel == channel;
}

bool searchesChannel(std::uint8_t conditionChannel, int channel) {
    return conditionChannel == channel || conditionChannel == kChannelXorY;
}

// A signal needs the event data to equal startEvent exactly. An event needs only a shared bit:
// with startEvent 0x06, data 0x04 starts an event packet but not a signal packet.
bool startsPacket(int stream, const ProtocolSpec& spec, const DataStreamEntry& e,
                  std::uint32_t index) {
    switch (spec.startType) {
        case kTypeSignal:
        case kTypeEvent: {
            if (!meetsChannel(e, spec.startChannel) || !e.isEvent) return false;
            const bool hit = spec.startType == kTypeSignal ? e.data == spec.startEvent
                                                           : (e.data & spec.startEvent) != 0;
            if (hit)
                while (gPresenter.rings[stream].packetStart != index) PopDataStreamEntry(stream);
            return hit;
        }
        case kTypeValue: {
            // Later values are searched in the packet as trimmed by earlier
            // ones; each value found trims the packet to its first bit.
            bool found = false;
            for (int ch = kChannelX; ch <= kChannelY; ++ch) {
                // Once a value is found on X, Y is not searched. On one channel, though, every
                // value is tried.
                if (found) break;
                if (spec.startChannel != ch && spec.startChannel != kChannelXorY) continue;
                for (int v = 0; v < spec.startValueCount; ++v) {
                    std::uint32_t firstBit = 0;
                    if (MatchValue(spec.startValues[v], spec.startMask, stream, spec.startBits,
                                   spec.bytewise != 0, ch, 0, firstBit)) {
                        PresenterTrace("Value %d found\n", static_cast<int>(spec.startValues[v]));
                        TrimToMatch(stream, firstBit);
                        found = true;
                    }
                }
            }
            return found;
        }
        default:
            // With no start type given, any entry on the start channel starts a packet.
            if (!meetsChannel(e, spec.startChannel)) return false;
            while (gPresenter.rings[stream].packetStart != index) PopDataStreamEntry(stream);
            return true;
    }
}

// Moves the write index back so that the entries from `from` on begin the
// next packet.
void excludeFrom(int stream, std::uint32_t from) {
    // Bumping the epoch makes FindEndValueResuming restart its scan. The entries from `from` up to
    // the old write index are counted as excluded, and ConsumePacket later carries them to the
    // next packet.
    DataStreamRing& r = gPresenter.rings[stream];
    ++r.epoch;
    gPresenter.framer[stream].excluded = RingCount(from, r.write);
    r.write = from;
}

bool endsPacket(int stream, const ProtocolSpec& spec, const DataStreamEntry& e, std::int32_t gap) {
    DataStreamRing& r = gPresenter.rings[stream];
    switch (spec.endType) {
        case kTypeSignal:
        case kTypeEvent: {
            if (!meetsChannel(e, spec.endChannel) || !e.isEvent) return false;
            const bool hit = spec.endType == kTypeSignal ? e.data == spec.endEvent
                                                         : (e.data & spec.endEvent) != 0;
            // The newest entry, at write - 1 masked for wrap-around, is the end event. With
            // exclude set, it moves to the next packet.
            if (hit && spec.exclude) excludeFrom(stream, (r.write - 1) & kRingMask);
            return hit;
        }
        case kTypeValue: {
            std::uint32_t value = 0;
            std::uint32_t firstBit = 0;
            if (!FindEndValueResuming(stream, value, firstBit)) return false;
            PresenterTrace("End Value %d found\n", static_cast<int>(value));
            if (spec.exclude) {
                const std::int32_t at = EntryAtBitOffset(stream, firstBit);
                if (at >= 0) {
                    // The value lies after the packet's first entry; a zero-bit
                    // entry at the packet start must stay in the packet, or the
                    // same packet would be framed again without end.
                    std::uint32_t from = static_cast<std::uint32_t>(at);
                    if (from == r.packetStart) from = RingNext(from);
                    excludeFrom(stream, from);
                }
            }
            return true;
        }
        case kTypeLength: {
            // In the fixed-length case, a length of 4 in bytes needs 32 bits in the stream before
            // the packet ends.
            const std::uint64_t have = SumStreamBits(stream);
            if (!spec.lengthFromField) {
                std::int64_t length = spec.fixedLength;
                if (spec.lengthInBytes) length *= 8;
                if (static_cast<std::int64_t>(have) < length) return false;
                PresenterTrace("End Fixed length %d found\n", spec.fixedLength);
                return true;
            }
            FieldRead read{};
            // While the length field is not fully in the stream, the read fails and the packet
            // stays open.
            if (!ReadFieldBits(stream, spec.lengthFieldPosition, spec.lengthFieldWidth,
                               spec.endChannel, spec.lengthFieldMsbFirst != 0, read))
                return false;
            // 32-bit arithmetic that wraps, as the length is compared unsigned.
            std::uint32_t length =
                TruncateToLow32(static_cast<float>(read.value) * spec.lengthGain) +
                static_cast<std::uint32_t>(spec.lengthOffset);
            // For example, a read value of 5 with gain 1 and offset 2, in bytes, gives (5 + 2) * 8
            // = 56 bits.
            if (spec.lengthInBytes) length *= 8u;
            if (static_cast<std::uint32_t>(have) < length) return false;
            PresenterTrace("End Variable length %d found.  Data In Stream %d\n",
                           static_cast<int>(length),
                           static_cast<int>(SumChannelBits(stream, spec.endChannel)));
            return true;
        }
        case kTypeTimeout: {
            // The gap runs from the previous entry's sample to this one's. Once the gap reaches
            // the timeout in microseconds, the packet ends before this entry, which is excluded.
            // With a rate of 0 the timeout never ends a packet.
            bool valid = false;
            const std::int32_t us = SamplesToMicroseconds(gap, gPresenter.sampleRate, valid);
            if (!valid || static_cast<double>(us) < spec.timeout) return false;
            excludeFrom(stream, (r.write - 1) & kRingMask);
            return true;
        }
        // With no end type given, the first entry after the start ends the packet.
        default:
            return true;
    }
}

}  // namespace

bool FindEndValue(int stream, std::uint32_t& value, std::uint32_t& firstBit) {
    const ProtocolSpec& spec = gPresenter.protocols[stream];
    for (int ch = kChannelX; ch <= kChannelY; ++ch) {
        if (!searchesChannel(spec.endChannel, ch)) continue;
        for (int v = 0; v < spec.endValueCount; ++v) {
            // The argument 1 makes the search begin after the packet's first entry.
            if (MatchValue(spec.endValues[v], spec.endMask, stream, spec.endBits,
                           spec.bytewise != 0, ch, 1, firstBit)) {
                value = spec.endValues[v];
                return true;
            }
        }
    }
    return false;
}

bool FindEndValueResuming(int stream, std::uint32_t& value, std::uint32_t& firstBit) {
    const DataStreamRing& r = gPresenter.rings[stream];
    const ProtocolSpec& spec = gPresenter.protocols[stream];
    EndValueSearch& search = gPresenter.framer[stream].endSearch;
    // An empty packet holds no value.
    if (r.packetStart == r.write) return false;
    if (!search.valid || search.epoch != r.epoch || search.packetStart != r.packetStart) {
        // A new or changed packet: start after its first entry, whose bits
        // still count in the positions.
        search.valid = true;
        search.epoch = r.epoch;
        search.packetStart = r.packetStart;
        search.resume = RingNext(r.packetStart);
        const std::uint64_t firstBits = r.entries[r.packetStart].bits;
        // The scan state of both channels is seeded from the first entry's bit count, so the
        // positions that later scans report are stream bit positions.
        search.channel[0] = search.channel[1] = ValueScan{0, 0, firstBits};
    }
    const bool bytewise = spec.bytewise != 0;
    for (int ch = kChannelX; ch <= kChannelY; ++ch) {
        if (!searchesChannel(spec.endChannel, ch)) continue;
        for (int v = 0; v < spec.endValueCount; ++v) {
            // Each value scans a copy of the saved state, so a value that fails leaves the saved
            // state unchanged for the other values.
            ValueScan probe = search.channel[ch - 1];
            if (ScanForValue(r, search.resume, r.write, ch, bytewise, spec.endBits, spec.endMask,
                             &spec.endValues[v], probe, firstBit)) {
                value = spec.endValues[v];
                return true;
            }
        }
    }
    // No value was found, so every searched channel's state is advanced over the new entries, with
    // no value to match. The next call then starts at the current write index.
    std::uint32_t unused = 0;
    for (int ch = kChannelX; ch <= kChannelY; ++ch)
        if (searchesChannel(spec.endChannel, ch))
            ScanForValue(r, search.resume, r.write, ch, bytewise, spec.endBits, spec.endMask,
                         nullptr, search.channel[ch - 1], unused);
    search.resume = r.write;
    return false;
}

// For example, 48 samples at a rate of 48,000 give 1,000 µs. A rate of 0 gives 0 and sets valid to
// false.
std::int32_t SamplesToMicroseconds(std::int32_t count, std::int32_t rate, bool& valid) {
    valid = rate != 0;
    if (!valid) return 0;
    return TruncateToInt32(static_cast<double>(count) * 1000000.0 / static_cast<double>(rate));
}

int FindPacket(int stream) {
    PresenterState& s = gPresenter;
    DataStreamRing& r = s.rings[stream];
    FramerState& f = s.framer[stream];
    const ProtocolSpec& spec = s.protocols[stream];
    while (r.scan != r.write) {
        const std::uint32_t index = r.scan;
        const DataStreamEntry e = r.entries[index];
        r.scan = RingNext(r.scan);
        // The unsigned subtraction wraps, so the gap stays right across a wrap of sampleIndex, as
        // long as it is below 2^31 samples.
        const std::int32_t gap = static_cast<std::int32_t>(e.sampleIndex - f.previousTime);
        f.previousTime = e.sampleIndex;
        // Only an exclusion made by the entry that ends the packet survives in excluded.
        f.excluded = 0;
        if (!f.inPacket) {
            if (startsPacket(stream, spec, e, index)) {
                f.inPacket = true;
                PresenterTrace("A Packet Started!\n");
            } else if (SumChannelBits(stream, spec.startChannel) >= spec.startBits + 8u) {
                // Nothing starts here: keep the search window short.
                if (!DataStreamEmpty(stream)) PopDataStreamEntry(stream);
            }
            continue;
        }
        if (endsPacket(stream, spec, e, gap)) {
            f.inPacket = false;
            return 1;
        }
    }
    return 0;
}

}  // namespace veltra::presenter
