/*
 * Drives an SPI master and slave together on one Waveform. select, word and deselect each advance
 * the wave while setting lines and append to events_; transfer chains them. SpiStimulus owns a bus
 * on its base's wave, and each generate call draws one random transfer followed by a gap.
 */
#include "sim/spi.h"

namespace veltra::sim {

SpiBus::SpiBus(Waveform& wave, double clockHz, SpiFormat format, SpiWires wires)
    : wave_(wave), format_(format), wires_(wires), period_(1.0 / clockHz) {
    wave_.set(wires_.cs, !format_.csActiveHigh);
    wave_.set(wires_.sclk, format_.cpol());
    wave_.set(wires_.mosi | wires_.miso, false);
}

void SpiBus::select() {
    wave_.set(wires_.cs, format_.csActiveHigh);
    events_.push_back({SpiEvent::Kind::Select, {}, wave_.now(), 0});
    wave_.advance(period_ / 2);
}

void SpiBus::deselect() {
    wave_.advance(period_ / 2);
    wave_.set(wires_.cs, !format_.csActiveHigh);
    events_.push_back({SpiEvent::Kind::Deselect, {}, wave_.now(), 0});
}

void SpiBus::setData(std::uint32_t wire, std::uint32_t value, unsigned bit) {
    // b counts bits in sending order: with 8 bits MSB first, b = 0 sends bit 7.
    const unsigned shift = format_.msbFirst ? format_.bits - 1 - bit : bit;
    wave_.set(wire, ((value >> shift) & 1) != 0);
}

void SpiBus::word(std::uint32_t mosi, std::uint32_t miso) {
    const double quarter = period_ / 4;
    const bool mosiLeading = !format_.cpha();
    // misoOtherEdge moves MISO to the edge that MOSI does not use.
    const bool misoLeading = mosiLeading != format_.misoOtherEdge;
    SpiEvent e{SpiEvent::Kind::Word, {}, 0, 0};
    // The 32-bit case is separate because shifting 1u by 32 is undefined.
    const std::uint32_t mask = format_.bits >= 32 ? 0xFFFFFFFFu : (1u << format_.bits) - 1;
    e.word = {mosi & mask, miso & mask};
    // Each bit takes four quarter periods: leading-edge data at P/4, leading edge at P/2,
    // trailing-edge data at 3P/4, trailing edge at P. The times are overwritten every bit, so they
    // end at the last bit's sampling edge: 8 bits in mode 0 at 1 MHz put e.time 7.5 us after the
    // word began.
    for (unsigned b = 0; b < format_.bits; ++b) {
        wave_.advance(quarter);
        if (mosiLeading) setData(wires_.mosi, mosi, b);
        if (misoLeading) setData(wires_.miso, miso, b);
        wave_.advance(quarter);
        wave_.set(wires_.sclk, !format_.cpol());  // leading edge
        if (mosiLeading) e.time = wave_.now();
        if (misoLeading) e.misoTime = wave_.now();
        wave_.advance(quarter);
        if (!mosiLeading) setData(wires_.mosi, mosi, b);
        if (!misoLeading) setData(wires_.miso, miso, b);
        wave_.advance(quarter);
        wave_.set(wires_.sclk, format_.cpol());  // trailing edge
        if (!mosiLeading) e.time = wave_.now();
        if (!misoLeading) e.misoTime = wave_.now();
    }
    events_.push_back(e);
}

void SpiBus::transfer(const std::vector<SpiWord>& words) {
    select();
    for (const SpiWord& w : words) word(w);
    deselect();
}

std::vector<SpiWord> randomSpiWords(std::mt19937& rng, std::size_t count, unsigned bits) {
    const std::uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    std::vector<SpiWord> out(count);
    for (SpiWord& w : out) {
        // mt19937 yields 32 random bits per call; the mask keeps the low bits.
        w.mosi = static_cast<std::uint32_t>(rng()) & mask;
        w.miso = static_cast<std::uint32_t>(rng()) & mask;
    }
    return out;
}

SpiStimulus::SpiStimulus(const StimulusParams& params, double clockHz)
    : WaveformStimulus(params), bus_(wave_, clockHz, SpiFormat{}) {
    // One idle period before the first transfer's select.
    bus_.idle(bus_.period());
}

void SpiStimulus::generate(std::vector<std::uint8_t>& out) {
    // 1 to 16 words of 8 bits, then 1 to 64 idle periods.
    bus_.transfer(randomSpiWords(rng_, 1 + rng_() % 16, 8));
    bus_.idle(bus_.period() * static_cast<double>(1 + rng_() % 64));
    // Nothing reads an endless stream's events, so they are dropped each round instead of growing.
    bus_.clearEvents();
    appendSamples(out);
}

}  // namespace veltra::sim
