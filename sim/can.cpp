/*
 * Builds CAN frame bit sequences and plays them onto a Waveform. canFrameBits lays out the
 * unstuffed fields and appends a CRC computed over them, canStuff inserts the complement bits, and
 * canLineBits adds the unstuffed delimiter, ACK and end-of-frame tail. Each CanBus send method
 * calls record before any bit is driven, so the record holds the time of the first edge. Every bit
 * then goes through bit(), which sets the line and advances time by one bit length, with jitter if
 * set.
 */
#include "sim/can.h"

namespace veltra::sim {
namespace {

// Pushes the value most significant bit first, one byte per bit; value 5 with count 4 gives
// 0,1,0,1.
void pushBits(std::vector<std::uint8_t>& out, std::uint32_t value, int count) {
    for (int b = count - 1; b >= 0; --b) out.push_back(static_cast<std::uint8_t>((value >> b) & 1));
}

}  // namespace

CanFrame CanFrame::dataFrame(std::uint32_t id, std::span<const std::uint8_t> bytes, bool extended) {
    CanFrame f;
    f.id = id;
    f.extended = extended;
    // Bytes past eight are dropped, so twelve bytes give DLC 8 and eight data bytes.
    f.dlc = static_cast<std::uint8_t>(bytes.size() > 8 ? 8 : bytes.size());
    for (std::size_t i = 0; i < f.dlc; ++i) f.data[i] = bytes[i];
    return f;
}

CanFrame CanFrame::remoteFrame(std::uint32_t id, std::uint8_t dlc, bool extended) {
    CanFrame f;
    f.id = id;
    f.extended = extended;
    f.remote = true;
    // Only the low four bits are kept; data stays zero and dataCount() is 0 for a remote frame.
    f.dlc = dlc & 0x0F;
    return f;
}

std::uint16_t canCrc15(std::span<const std::uint8_t> bits) {
    std::uint16_t crc = 0;
    for (const std::uint8_t b : bits) {
        // The incoming bit XOR the register's bit 14 decides whether the polynomial is folded in
        // after the 15-bit shift.
        const bool feedback = ((b & 1) != 0) != (((crc >> 14) & 1) != 0);
        crc = static_cast<std::uint16_t>((crc << 1) & 0x7FFF);
        if (feedback) crc ^= 0x4599;
    }
    return crc;
}

std::vector<std::uint8_t> canFrameBits(const CanFrame& frame) {
    std::vector<std::uint8_t> bits;
    bits.push_back(0);  // start of frame
    if (frame.extended) {
        // The top 11 of the 29 bits go out first and the low 18 bits follow SRR and IDE; id
        // 0x1FFFFFFF splits into 0x7FF and 0x3FFFF.
        pushBits(bits, (frame.id >> 18) & 0x7FF, 11);
        bits.push_back(1);  // SRR
        bits.push_back(1);  // IDE
        pushBits(bits, frame.id & 0x3FFFF, 18);
        bits.push_back(frame.remote ? 1 : 0);
        bits.push_back(0);  // r1
        bits.push_back(0);  // r0
    } else {
        pushBits(bits, frame.id & 0x7FF, 11);
        bits.push_back(frame.remote ? 1 : 0);
        bits.push_back(0);  // IDE
        bits.push_back(0);  // r0
    }
    pushBits(bits, frame.dlc & 0x0F, 4);
    // dataCount(), not dlc, sets the byte count: DLC 12 sends 8 bytes, and a remote frame sends
    // none.
    for (std::size_t i = 0; i < frame.dataCount(); ++i) pushBits(bits, frame.data[i], 8);
    // The CRC covers every bit pushed so far, start of frame included.
    pushBits(bits, canCrc15(bits), 15);
    return bits;
}

std::vector<std::uint8_t> canStuff(std::span<const std::uint8_t> bits) {
    std::vector<std::uint8_t> out;
    out.reserve(bits.size() + bits.size() / 4 + 1);
    int run = 0;
    // 2 matches neither level, so the first bit starts a run of one.
    std::uint8_t previous = 2;
    for (const std::uint8_t b : bits) {
        out.push_back(b);
        run = b == previous ? run + 1 : 1;
        previous = b;
        // The stuff bit becomes the new previous with run 1, so it counts toward the next run:
        // 0,0,0,0,0,0 becomes 0,0,0,0,0,1,0.
        if (run == 5) {
            const auto stuff = static_cast<std::uint8_t>(b ^ 1);
            out.push_back(stuff);
            previous = stuff;
            run = 1;
        }
    }
    return out;
}

std::vector<std::uint8_t> canLineBits(const CanFrame& frame) {
    // Stuffing stops at the last CRC bit; the tail is fixed-form.
    std::vector<std::uint8_t> line = canStuff(canFrameBits(frame));
    line.push_back(1);                    // CRC delimiter
    line.push_back(frame.acked ? 0 : 1);  // ACK slot
    line.push_back(1);                    // ACK delimiter
    line.insert(line.end(), 7, 1);        // end of frame
    return line;
}

CanBus::CanBus(Waveform& wave, double rate, std::uint32_t rx, std::uint64_t jitterSeed)
    : bitRate(rate), wave_(wave), rx_(rx), rng_(jitterSeed) {
    wave_.set(rx_, true);
}

void CanBus::bit(std::uint8_t level) {
    wave_.set(rx_, level != 0);
    double length = 1.0 / bitRate;
    // At 500000 bits per second with jitter 0.02, each bit lasts between 1.96 and 2.04 µs.
    if (jitter > 0) length *= 1.0 + std::uniform_real_distribution<double>(-jitter, jitter)(rng_);
    wave_.advance(length);
}

void CanBus::record(CanRecord::Kind kind, const CanFrame& frame, std::uint16_t crc) {
    CanRecord r;
    r.kind = kind;
    r.frame = frame;
    r.crc = crc;
    r.startTime = wave_.now();
    r.startSample = wave_.sampleAt(r.startTime);
    sent_.push_back(r);
}

void CanBus::idle(double bits) {
    wave_.set(rx_, true);
    wave_.advance(bits / bitRate);
}

void CanBus::frame(const CanFrame& f) {
    const std::vector<std::uint8_t> bits = canFrameBits(f);
    std::uint16_t crc = 0;
    // Reads back the CRC as the last 15 unstuffed bits, most significant first.
    for (std::size_t i = bits.size() - 15; i < bits.size(); ++i)
        crc = static_cast<std::uint16_t>((crc << 1) | bits[i]);
    record(CanRecord::Kind::Frame, f, crc);
    for (const std::uint8_t b : canLineBits(f)) bit(b);
}

void CanBus::errorFrame(const CanFrame& f, std::size_t bitsSent, std::size_t flagBits) {
    const std::vector<std::uint8_t> line = canLineBits(f);
    record(CanRecord::Kind::Error, f, 0);
    // A bitsSent beyond the frame's length sends the whole frame.
    for (std::size_t i = 0; i < bitsSent && i < line.size(); ++i) bit(line[i]);
    for (std::size_t i = 0; i < flagBits; ++i) bit(0);
    for (int i = 0; i < 8; ++i) bit(1);
}

void CanBus::overloadFrame(std::size_t flagBits) {
    record(CanRecord::Kind::Overload, CanFrame{}, 0);
    for (std::size_t i = 0; i < flagBits; ++i) bit(0);
    for (int i = 0; i < 8; ++i) bit(1);
}

void CanBus::lineBits(std::span<const std::uint8_t> bits) {
    for (const std::uint8_t b : bits) bit(b);
}

std::vector<CanFrame> randomCanFrames(std::mt19937& rng, std::size_t count) {
    auto pick = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
    std::vector<CanFrame> frames;
    frames.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        CanFrame f;
        f.extended = pick(3) == 0;
        // The base identifier's seven high bits must not all be recessive
        // (0x7F0 and up are not allowed).
        const std::uint32_t base = pick(0x7F0);
        f.id = f.extended ? (base << 18) | static_cast<std::uint32_t>(rng() & 0x3FFFF) : base;
        f.remote = pick(8) == 0;
        // One frame in 16 gets a DLC of 9 to 15; the rest get 0 to 8.
        f.dlc = static_cast<std::uint8_t>(pick(16) == 0 ? 9 + pick(7) : pick(9));
        const bool stuffy = pick(4) == 0;  // long runs of equal bits
        for (auto& b : f.data) {
            b = stuffy ? static_cast<std::uint8_t>(pick(2) ? 0x00 : 0xFF)
                       : static_cast<std::uint8_t>(rng());
        }
        // Bytes past the data field are not sent; keep them zero so that
        // records compare equal to what a decoder rebuilds.
        for (std::size_t i = f.dataCount(); i < f.data.size(); ++i) f.data[i] = 0;
        // About one frame in ten is left unacknowledged.
        f.acked = pick(10) != 0;
        frames.push_back(f);
    }
    return frames;
}

}  // namespace veltra::sim
