// Whether a bit array holds one whole, intact USB packet: a SYNC (whole, or a
// bit short), a PID with its check nibble, a length that fits the PID (a
// dribble bit aside), and a CRC that matches. The decoders use it to choose
// between readings of a packet (usb_bit_clock.h, usb_packet_reader.h), and
// mark a packet that no reading makes whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "usb_packet.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veltra::usb {

namespace detail {

// The CRC16 register after one, two, three and four more bytes, for each
// value of the byte that meets the register (slicing by four): next[0] for
// (register ^ byte) & 0xFF after one byte, next[k] for a byte followed by k
// zero bytes.
struct Crc16Tables {
    std::uint16_t next[4][256];
    constexpr Crc16Tables() : next{} {
        for (std::uint32_t v = 0; v < 256; ++v) {
            std::uint32_t crc = v;
            for (int k = 0; k < 8; ++k) crc = (crc & 1u) ? (crc >> 1) ^ 0xA001u : crc >> 1;
            next[0][v] = static_cast<std::uint16_t>(crc);
        }
        for (int t = 1; t < 4; ++t)
            for (std::uint32_t v = 0; v < 256; ++v)
                next[t][v] = static_cast<std::uint16_t>((next[t - 1][v] >> 8) ^
                                                        next[0][next[t - 1][v] & 0xFFu]);
    }
};
inline constexpr Crc16Tables kCrc16{};

// The CRC5 register of a token's eleven field bits (address and endpoint,
// or frame number) from the preset, for each value of them (bit k code k).
struct Crc5Table {
    std::uint8_t of11[2048];
    constexpr Crc5Table() : of11{} {
        for (std::uint32_t v = 0; v < 2048; ++v) {
            std::uint32_t crc = 0x1Fu;
            for (int k = 0; k < 11; ++k)
                crc = ((crc ^ (v >> k)) & 1u) ? (crc >> 1) ^ 0x14u : crc >> 1;
            of11[v] = static_cast<std::uint8_t>(crc);
        }
    }
};
inline constexpr Crc5Table kCrc5{};

// CRC5 of tokens: x^5 + x^2 + 1, least significant bit first, preset to all
// ones, sent inverted. CRC16 of data: x^16 + x^15 + x^2 + 1, the same way.
// Every packet's CRC is checked, so CRC16 takes eight plain bits at a time
// where it can.
inline std::uint32_t crcOfBits(const std::uint8_t* bits, std::size_t count, std::uint32_t preset,
                               std::uint32_t poly) {
    std::uint32_t crc = preset;
    std::size_t k = 0;
    std::uint32_t low;
    if (poly == 0x14u && preset == 0x1Fu && count == 11 && plainByteAt(bits, low) &&
        (bits[8] | bits[9] | bits[10]) <= 1u)
        return kCrc5.of11[low | static_cast<std::uint32_t>(bits[8]) << 8 |
                          static_cast<std::uint32_t>(bits[9]) << 9 |
                          static_cast<std::uint32_t>(bits[10]) << 10];
    if (poly == 0xA001u) {
        const auto& t = kCrc16.next;
        std::uint32_t b0;
#if defined(__SSE2__)
        // Sixteen codes to a register: one test that all 32 are plain, and
        // each code's bit 0 moved to its byte's top bit, where a movemask
        // gathers two bytes at once.
        const __m128i notPlain = _mm_set1_epi8(static_cast<char>(0xFE));
        for (; k + 32 <= count; k += 32) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bits + k));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bits + k + 16));
            const __m128i other = _mm_and_si128(_mm_or_si128(a, b), notPlain);
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(other, _mm_setzero_si128())) != 0xFFFF) break;
            const auto lo = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_slli_epi16(a, 7)));
            const auto hi = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_slli_epi16(b, 7)));
            crc = t[3][(crc ^ lo) & 0xFFu] ^ t[2][((crc ^ lo) >> 8) & 0xFFu] ^ t[1][hi & 0xFFu] ^
                  t[0][hi >> 8];
        }
#else
        std::uint32_t b1, b2, b3;
        for (; k + 32 <= count; k += 32) {
            if (!plainByteAt(bits + k, b0) || !plainByteAt(bits + k + 8, b1) ||
                !plainByteAt(bits + k + 16, b2) || !plainByteAt(bits + k + 24, b3))
                break;
            crc = t[3][(crc ^ b0) & 0xFFu] ^ t[2][((crc >> 8) ^ b1) & 0xFFu] ^ t[1][b2] ^ t[0][b3];
        }
#endif
        for (; k + 8 <= count && plainByteAt(bits + k, b0); k += 8)
            crc = (crc >> 8) ^ t[0][(crc ^ b0) & 0xFFu];
    }
    for (; k < count; ++k) crc = ((crc ^ bits[k]) & 1u) ? (crc >> 1) ^ poly : crc >> 1;
    return crc;
}

inline bool crcMatches(const std::uint8_t* bits, std::size_t count, unsigned width) {
    if (count < width) return false;
    const std::size_t body = count - width;
    const std::uint32_t mask = (1u << width) - 1;
    const std::uint32_t crc = crcOfBits(bits, body, mask, width == 5 ? 0x14u : 0xA001u);
    return ((~crc) & mask) == fieldValue(bits, count, body, width);
}

}  // namespace detail

// How far a reading of a packet checks, for choosing between readings of
// which none is whole: kRankWhole a whole packet; 3 a known PID and a length
// that fits it (a CRC that does not match); 2 a known PID; 1 a SYNC only; 0
// not even that. count: the bits before the end of packet, after
// unstuffing. shortSync: whether a SYNC a bit short counts (for decoders
// that make it whole).
inline constexpr int kRankWhole = 4;
// The least rank of a reading with a known PID.
inline constexpr int kRankKnownPid = 2;

inline int readingRank(const std::uint8_t* bits, std::size_t count, bool shortSync = true) {
    // A SYNC a bit short puts the PID one place early.
    std::size_t pid = 8;
    switch (syncForm(bits, count)) {
        case SyncForm::Bad:
            return 0;
        case SyncForm::Whole:
            break;
        case SyncForm::Short:
            if (!shortSync) return 0;
            pid = 7;
            break;
    }
    if (count < pid + 8 || !plainBits(bits, count, pid, 8)) return 1;
    const Packet packet = packetOfPid(fieldValue(bits, count, pid, 8));
    if (packet == Packet::Unknown) return 1;
    // One bit more than whole bytes is a dribble bit before the end of
    // packet (a bit read from the last cell as the SE0 begins): not part of
    // the packet.
    if ((count - pid) % 8 == 1) --count;
    if ((count - pid) % 8 != 0) return 2;
    const std::uint8_t* fields = bits + pid + 8;
    const std::size_t n = count - pid - 8;
    // Plain bits throughout, sixteen or eight at a time.
    std::size_t k = 0;
#if defined(__SSE2__)
    for (const __m128i notPlain = _mm_set1_epi8(static_cast<char>(0xFE)); k + 16 <= n; k += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fields + k));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, notPlain), _mm_setzero_si128())) !=
            0xFFFF)
            return 2;
    }
#endif
    for (; k < n; k += 8) {
        std::uint64_t v;
        std::memcpy(&v, fields + k, 8);
        if (v & 0xFEFEFEFEFEFEFEFEull) return 2;
    }
    switch (packet) {
        case Packet::Setup:
        case Packet::Out:
        case Packet::In:
        case Packet::Sof:
            if (n != 16) return 2;
            return detail::crcMatches(fields, n, 5) ? kRankWhole : 3;
        case Packet::Data0:
        case Packet::Data1:
            if (n < 16) return 2;
            return detail::crcMatches(fields, n, 16) ? kRankWhole : 3;
        case Packet::Ack:
        case Packet::Nak:
        case Packet::Stall:
            return n == 0 ? kRankWhole : 2;
        case Packet::Unknown:
            break;
    }
    return 1;
}

// The PID byte after a reading's SYNC (whole or a bit short): false for a
// bad SYNC, or a PID not all in or not plain.
inline bool pidOfReading(const std::uint8_t* bits, std::size_t count, std::uint32_t& value) {
    const SyncForm sync = syncForm(bits, count);
    if (sync == SyncForm::Bad) return false;
    const std::size_t pid = sync == SyncForm::Short ? 7 : 8;
    return count >= pid + 8 && plainByteAt(bits + pid, value);
}

// The packet whose SYNC and PID a reading's first bits are; Unknown where
// pidOfReading finds none.
inline Packet packetOfReading(const std::uint8_t* bits, std::size_t count) {
    std::uint32_t value;
    return pidOfReading(bits, count, value) ? packetOfPid(value) : Packet::Unknown;
}

// Whether a whole packet is a DATA packet, whose CRC16 catches any bit that
// a reading misplaced: moving one transition by a bit changes two bits next
// to each other, and a CRC16 finds every burst of up to sixteen.
inline bool checkedByCrc16(const std::uint8_t* bits, std::size_t count) {
    const Packet packet = packetOfReading(bits, count);
    return packet == Packet::Data0 || packet == Packet::Data1;
}

inline bool packetLooksWhole(const std::uint8_t* bits, std::size_t count, bool shortSync = true) {
    return readingRank(bits, count, shortSync) == kRankWhole;
}

}  // namespace veltra::usb
