#include "presenter/decode_steps.h"

#include <cstring>

#include "presenter/stream_ring.h"

namespace veltra::presenter {
namespace {

// Per-bit transforms. Each yields at most one bit: returns -1 for none, else
// the bit. Their state is shared by all streams and kept across packets.
//
//   NRZI        change detection: 1 where the input differs from the previous
//               input (0 before a packet's first bit)
//   MANCHESTER  half-bit pairs: 01 gives 1, 10 gives 0; equal halves give
//               nothing and the second is taken as a new first half
//   ADDIN       identity
//   INVERT      inversion
//   ZBI5, ZBI6  removal of the zero inserted after five (six) ones
int transform(std::uint32_t kind, int bit, bool firstOfPacket) {
    TransformState& t = gPresenter.transforms;
    switch (kind) {
        case kStepNrzi: {
            if (firstOfPacket) t.previousBit = 0;
            const int out = bit != t.previousBit ? 1 : 0;
            t.previousBit = static_cast<std::uint8_t>(bit);
            return out;
        }
        case kStepManchester: {
            if (firstOfPacket) t.haveFirstHalf = false;
            if (!t.haveFirstHalf) {
                t.firstHalf = static_cast<std::uint8_t>(bit);
                t.haveFirstHalf = true;
                return -1;
            }
            if (t.firstHalf == bit) return -1;  // the second becomes a new first half
            t.haveFirstHalf = false;
            return bit;
        }
        case kStepInvert:
            return bit ^ 1;
        case kStepZbi5:
        case kStepZbi6: {
            std::uint32_t& run = kind == kStepZbi5 ? t.onesRun5 : t.onesRun6;
            const std::uint32_t limit = kind == kStepZbi5 ? 5 : 6;
            if (run < limit) {
                run = bit ? run + 1 : 0;
                return bit;
            }
            if (bit) return 1;
            run = 0;
            return -1;
        }
        default:
            return bit;  // ADDIN
    }
}

}  // namespace

void ApplyBitDecode(int stream, std::uint32_t kind) {
    PresenterState& s = gPresenter;
    DataStreamRing& r = s.rings[stream];
    DataStreamEntry* out = s.scratch;
    std::uint32_t n = 0;
    bool first = true;
    for (std::uint32_t i = r.packetStart; i != r.write; i = RingNext(i)) {
        const DataStreamEntry e = r.entries[i];
        if (e.isEvent || e.bits == 0) {
            out[n++] = e;
            continue;
        }
        std::uint32_t acc = 0;
        std::uint8_t gathered = 0;
        for (int b = e.bits - 1; b >= 0; --b) {
            const int y = transform(kind, (e.data >> b) & 1, first);
            first = false;
            if (y < 0) continue;
            acc = (acc << 1) | static_cast<std::uint32_t>(y);
            if (++gathered == 8) {
                out[n++] = DataStreamEntry{static_cast<std::uint8_t>(acc),
                                           8,
                                           e.channel,
                                           e.isEvent,
                                           e.sampleIndex,
                                           e.textOffset};
                acc = 0;
                gathered = 0;
            }
        }
        if (gathered > 0)
            out[n++] = DataStreamEntry{static_cast<std::uint8_t>(acc),
                                       gathered,
                                       e.channel,
                                       e.isEvent,
                                       e.sampleIndex,
                                       e.textOffset};
    }
    // The entries excluded from the packet follow the new list, so consuming
    // the packet scans them next. The list never outgrows the packet.
    const std::uint32_t excluded = s.framer[stream].excluded;
    for (std::uint32_t k = 0, i = r.write; k < excluded; ++k, i = RingNext(i))
        out[n + k] = r.entries[i];
    const std::uint32_t scanAfter =
        RingCount(r.write, r.scan);  // where the scan stood past the packet
    std::memcpy(r.entries, out, (n + excluded) * sizeof(DataStreamEntry));
    r.packetStart = 0;
    r.write = n;
    ++r.epoch;
    r.scan = scanAfter <= excluded ? n + scanAfter : n;
}

int TrySubstitution(int stream, std::uint32_t position, const Substitution& sub) {
    DataStreamRing& r = gPresenter.rings[stream];
    // Events are passed over; an entry emptied by an earlier substitution
    // still counts as a data byte (of value 0).
    auto isByte = [](const DataStreamEntry& e) { return e.isEvent == 0 || e.bits == 8; };
    if (sub.fromLength == 0) return 0;
    std::uint32_t i = position;
    for (int k = 0; k < sub.fromLength; ++k) {
        while (i != r.write && !isByte(r.entries[i])) i = RingNext(i);
        if (i == r.write || r.entries[i].data != sub.from[k]) return 0;
        i = RingNext(i);
    }
    if (i == r.write) return 0;  // at least one entry must follow the sequence
    ++r.epoch;
    i = position;
    for (int k = 0; k < sub.fromLength; ++k) {
        while (!isByte(r.entries[i])) i = RingNext(i);
        DataStreamEntry& e = r.entries[i];
        if (k < sub.toLength) {
            e.data = sub.to[k];
        } else {
            e.data = 0;
            e.bits = 0;
        }
        i = RingNext(i);
    }
    return 1;
}

void ApplySubstitutions(int stream) {
    const DataStreamRing& r = gPresenter.rings[stream];
    const ProtocolSpec& spec = gPresenter.protocols[stream];
    for (std::uint32_t i = r.packetStart; i != r.write; i = RingNext(i))
        for (int k = 0; k < spec.substitutionCount; ++k)
            if (TrySubstitution(stream, i, spec.substitutions[k])) break;
}

void RunDecodeSteps(int stream) {
    const ProtocolSpec& spec = gPresenter.protocols[stream];
    for (int k = 0; k < spec.decodeStepCount; ++k) {
        if (spec.decodeSteps[k] == kStepSubstitution)
            ApplySubstitutions(stream);
        else
            ApplyBitDecode(stream, spec.decodeSteps[k]);
    }
}

}  // namespace veltra::presenter
