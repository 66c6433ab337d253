// The fields of a classic CAN frame from its sampled bits: bit unstuffing and
// the field split, shared by the offline CAN decoder and the live CAN
// plug-in. Header only, standard library only, so that both can compile it.
//
// Bits are one a byte, 0 dominant and 1 recessive, position 0 the start of
// frame. A frame ends with seven recessive bits; the last nine bits sampled
// (ACK slot and the end of frame for an acknowledged frame) are not unstuffed.
//
// Data length: a code of 9 to 15 still carries 8 data bytes in classic CAN,
// and a remote frame carries none, so the CRC and the ACK slot are read after
// min(code, 8) bytes, or right after the control field of a remote frame. The
// code itself is kept in the control value.
//
// Positions past the bits of a frame that ended early read as recessive, the
// level of the idle bus that follows it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace veltra::can {

// Data bytes that a frame carries for its length code.
constexpr std::uint8_t DataBytes(std::uint8_t lengthCode, bool remote) {
    return remote ? 0 : (lengthCode > 8 ? 8 : lengthCode);
}

// Unstuffs all bits but the last nine: after five equal bits in a row the
// next bit is a stuff bit, dropped, and starts a new run of one (its value is
// not examined); the run count starts at 0 with a previous level of 1. The
// last nine bits (all of them for a frame of nine or fewer) are copied as
// they are. out must have room for count bits. Returns the bits in out.
inline std::size_t Unstuff(const std::uint8_t* bits, std::size_t count, std::uint8_t* out) {
    std::size_t n = 0;
    const std::size_t stuffed = count > 9 ? count - 9 : 0;
    int run = 0;
    std::uint8_t previous = 1;
    for (std::size_t k = 0; k < stuffed; ++k) {
        const std::uint8_t b = bits[k];
        if (run == 5) {
            previous = b;
            run = 1;
            continue;
        }
        out[n++] = b;
        run = b == previous ? run + 1 : 1;
        previous = b;
    }
    for (std::size_t k = stuffed; k < count; ++k) out[n++] = bits[k];
    return n;
}

struct Fields {
    std::uint32_t id = 0;   // 11 or 29 bits
    bool extended = false;  // IDE
    std::uint8_t rtr = 0;
    std::uint8_t control = 0;     // six bits: IDE r0 DLC, or r1 r0 DLC
    std::uint8_t lengthCode = 0;  // control & 0x0F
    std::uint8_t dataCount = 0;   // DataBytes(lengthCode, rtr)
    std::uint8_t data[8] = {};
    std::uint16_t crc = 0;  // 15 bits
    std::uint8_t ack = 1;   // ACK slot as sampled: 0 acknowledged
};

// Splits unstuffed bits (position 0 the start of frame) into the fields.
inline Fields Parse(const std::uint8_t* bits, std::size_t count) {
    std::size_t at = 1;
    auto read = [&](int width) {
        std::uint32_t v = 0;
        for (int k = 0; k < width; ++k, ++at) v = (v << 1) | (at < count ? (bits[at] & 1u) : 1u);
        return v;
    };
    Fields f;
    f.id = read(11);
    const std::uint32_t bit12 = read(1);
    f.extended = read(1) != 0;  // IDE, position 13
    if (f.extended) {
        f.id = (f.id << 18) | read(18);
        f.rtr = static_cast<std::uint8_t>(read(1));
        f.control = static_cast<std::uint8_t>(read(6));
    } else {
        f.rtr = static_cast<std::uint8_t>(bit12);
        at = 13;  // the control field begins with the IDE bit
        f.control = static_cast<std::uint8_t>(read(6));
    }
    f.lengthCode = f.control & 0x0F;
    f.dataCount = DataBytes(f.lengthCode, f.rtr != 0);
    for (int k = 0; k < f.dataCount; ++k) f.data[k] = static_cast<std::uint8_t>(read(8));
    f.crc = static_cast<std::uint16_t>(read(15));
    read(1);  // CRC delimiter
    f.ack = static_cast<std::uint8_t>(read(1));
    return f;
}

}  // namespace veltra::can
