/*
 * Produces 1-Wire waveforms from timings given in microseconds and converted to seconds with kUs.
 * Every bit goes through slot, which drives the line low for a chosen time and then waits to the
 * slot's end, and reset and each byte log an event into events_. randomOneWireTraffic lists
 * transactions as items; OneWireStimulus, after a 100 us idle, draws a fresh OneWireTiming and
 * sends one transaction per generate call, clearing the events each time so they do not
 * accumulate.
 */
#include "sim/onewire.h"

#include <algorithm>

namespace veltra::sim {

namespace {

constexpr double kUs = 1e-6;

// uniform_real_distribution draws from the half-open range [lo, hi).
double draw(std::mt19937& rng, double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
}

}  // namespace

OneWireTiming OneWireTiming::random(std::mt19937& rng) {
    OneWireTiming t;
    t.resetLow = draw(rng, 480, 960);
    t.presenceWait = draw(rng, 15.5, 59.5);
    t.presenceLow = draw(rng, 60, 240);
    // The floor keeps the device's presence pulse ending at least 10 us before the reset's high
    // time is over.
    t.resetHigh = std::max(draw(rng, 481, 600), t.presenceWait + t.presenceLow + 10);
    t.write0Low = draw(rng, 60, 119);
    t.write1Low = draw(rng, 1, 14.5);
    t.readLow = draw(rng, 1, 14.5);
    t.readZeroHold = draw(rng, 15.5, 59);
    t.slot = draw(rng, 61, 120);
    t.recovery = draw(rng, 1, 10);
    return t;
}

OneWireBus::OneWireBus(Waveform& wave, OneWireTiming timing, OneWireWires wires)
    : wave_(wave), timing_(timing), wires_(wires) {
    wave_.set(wires_.dq, true);
}

void OneWireBus::lowPulse(double seconds) {
    wave_.set(wires_.dq, false);
    wave_.advance(seconds);
    wave_.set(wires_.dq, true);
}

void OneWireBus::reset(bool presence) {
    lowPulse(timing_.resetLow * kUs);
    // The reset event's time is the release that ends the master's low pulse.
    events_.push_back({OneWireEvent::Kind::Reset, 0, wave_.now()});
    // The end is fixed before the presence pulse, so the high time is resetHigh whether or not a
    // device answers.
    const double end = wave_.now() + timing_.resetHigh * kUs;
    if (presence) {
        wave_.advance(timing_.presenceWait * kUs);
        lowPulse(timing_.presenceLow * kUs);
    }
    wave_.advanceTo(end);
}

void OneWireBus::slot(double low) {
    // A slot lasts the longer of slot and low plus recovery: with write0Low 119, recovery 10 and
    // slot 61 it lasts 129 us.
    const double end = wave_.now() + std::max(timing_.slot, low + timing_.recovery) * kUs;
    lowPulse(low * kUs);
    wave_.advanceTo(end);
}

void OneWireBus::writeBit(bool bit) {
    slot(bit ? timing_.write1Low : timing_.write0Low);
}

// A 1 keeps the master's short low; a 0 stretches it to readZeroHold, or to readLow if that is
// longer.
void OneWireBus::readBit(bool bit) {
    // The device holds the line past the master's short low for a 0.
    slot(bit ? timing_.readLow : std::max(timing_.readLow, timing_.readZeroHold));
}

void OneWireBus::writeByte(std::uint8_t value) {
    events_.push_back({OneWireEvent::Kind::Byte, value, wave_.now()});
    // Bits go out least significant first, after the event is logged at the first slot's start.
    for (int i = 0; i < 8; ++i) writeBit(((value >> i) & 1) != 0);
}

void OneWireBus::readByte(std::uint8_t value) {
    events_.push_back({OneWireEvent::Kind::Byte, value, wave_.now()});
    for (int i = 0; i < 8; ++i) readBit(((value >> i) & 1) != 0);
}

void OneWireBus::send(const OneWireItem& item) {
    switch (item.kind) {
        case OneWireItem::Kind::Reset:
            reset(item.presence);
            break;
        case OneWireItem::Kind::Write:
            writeByte(item.value);
            break;
        case OneWireItem::Kind::Read:
            readByte(item.value);
            break;
        case OneWireItem::Kind::Idle:
            // An idle value counts tens of microseconds: 200 gives 2 ms.
            idle(item.value * 10 * kUs);
            break;
    }
}

void OneWireBus::send(const std::vector<OneWireItem>& items) {
    for (const OneWireItem& item : items) send(item);
}

std::vector<OneWireItem> randomOneWireTraffic(std::mt19937& rng, std::size_t transactions) {
    // ROM commands: read ROM, match ROM, skip ROM, search ROM.
    static constexpr std::uint8_t kRom[] = {0x33, 0x55, 0xCC, 0xF0};
    std::vector<OneWireItem> out;
    for (std::size_t t = 0; t < transactions; ++t) {
        out.push_back(OneWireItem::reset());
        out.push_back(OneWireItem::write(kRom[rng() % 4]));
        // 0 to 11 further bytes, so a transaction carries 1 to 12 bytes after the reset.
        const unsigned more = rng() % 12;
        const bool reading = rng() % 2 == 0;
        // The first further byte is always written, as the function command; the rest are read or
        // written together depending on reading.
        for (unsigned i = 0; i < more; ++i) {
            const auto v = static_cast<std::uint8_t>(rng());
            // A function command, then data in one direction.
            out.push_back(i > 0 && reading ? OneWireItem::read(v) : OneWireItem::write(v));
        }
        // Gaps of 1 to 200 tens of microseconds, 10 us to 2 ms.
        out.push_back(OneWireItem::idle(static_cast<std::uint8_t>(1 + rng() % 200)));
    }
    return out;
}

OneWireStimulus::OneWireStimulus(const StimulusParams& params)
    : WaveformStimulus(params), bus_(wave_) {
    bus_.idle(100 * kUs);
}

void OneWireStimulus::generate(std::vector<std::uint8_t>& out) {
    // New timings for every transaction, so a long stream covers the spread of the ranges.
    bus_.setTiming(OneWireTiming::random(rng_));
    bus_.send(randomOneWireTraffic(rng_, 1));
    bus_.clearEvents();
    appendSamples(out);
}

}  // namespace veltra::sim
