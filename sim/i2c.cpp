/*
 * Turns I2C items into edges on a Waveform in quarter-clock-period steps. send dispatches each
 * item to start, stop, byte or idlePeriods, and byte clocks nine bits through bit. inTransfer_ is
 * what lets start tell a first START from a repeated one, so items must pair START and STOP as
 * randomI2cTraffic does. I2cStimulus sends one random transfer per generate call, then drops the
 * START times before appending samples.
 */
#include "sim/i2c.h"

namespace veltra::sim {

I2cBus::I2cBus(Waveform& wave, double clockHz, I2cWires wires)
    : wave_(wave), wires_(wires), quarter_(0.25 / clockHz) {
    wave_.set(wires_.scl | wires_.sda, true);
}

void I2cBus::start() {
    // Inside a transfer SCL was left low by the last bit, so SDA must be raised and SCL brought
    // high before SDA can fall as a START.
    if (inTransfer_) {
        // Repeated START: release SDA while SCL is low, then raise SCL.
        wave_.advance(quarter_);
        wave_.set(wires_.sda, true);
        wave_.advance(quarter_);
        wave_.set(wires_.scl, true);
    }
    wave_.advance(quarter_);
    wave_.set(wires_.sda, false);
    // The recorded time is the SDA fall while SCL is high, the START condition itself.
    startTimes_.push_back(wave_.now());
    wave_.advance(quarter_);
    wave_.set(wires_.scl, false);
    inTransfer_ = true;
}

// SDA goes low while SCL is still low, so its later rise with SCL high is the STOP and not a data
// change.
void I2cBus::stop() {
    wave_.advance(quarter_);
    wave_.set(wires_.sda, false);
    wave_.advance(quarter_);
    wave_.set(wires_.scl, true);
    wave_.advance(quarter_);
    wave_.set(wires_.sda, true);
    wave_.advance(quarter_);
    inTransfer_ = false;
}

// Four quarters: SDA changes one quarter into SCL low, SCL is low for two quarters and high for
// two.
void I2cBus::bit(bool high) {
    wave_.advance(quarter_);
    wave_.set(wires_.sda, high);
    wave_.advance(quarter_);
    wave_.set(wires_.scl, true);
    wave_.advance(2 * quarter_);
    wave_.set(wires_.scl, false);
}

void I2cBus::byte(std::uint8_t value, bool ack) {
    for (int b = 7; b >= 0; --b) bit(((value >> b) & 1) != 0);
    // An acknowledge pulls SDA low in the ninth bit, hence the inverted level.
    bit(!ack);
}

void I2cBus::send(const I2cItem& item) {
    switch (item.kind) {
        case I2cItem::Kind::Start:
            start();
            break;
        case I2cItem::Kind::Stop:
            stop();
            break;
        case I2cItem::Kind::Byte:
            byte(item.value, item.ack);
            break;
        case I2cItem::Kind::Idle:
            idlePeriods(item.value);
            break;
    }
}

void I2cBus::send(const std::vector<I2cItem>& items) {
    for (const auto& item : items) send(item);
}

std::vector<I2cItem> randomI2cTraffic(std::mt19937& rng, std::size_t transfers) {
    std::vector<I2cItem> out;
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    for (std::size_t t = 0; t < transfers; ++t) {
        out.push_back(I2cItem::start());
        // pick(4) is 0 one time in four, giving two parts joined by a repeated START.
        const int parts = 1 + (pick(4) == 0);  // a repeated START now and then
        for (int p = 0; p < parts; ++p) {
            if (p > 0) out.push_back(I2cItem::start());
            const bool read = pick(3) == 0;
            // A 7-bit address in the top bits, with the read/write bit in bit 0.
            const auto address = static_cast<std::uint8_t>((pick(128) << 1) | (read ? 1 : 0));
            // One address in ten goes unacknowledged; the break below then skips the data and any
            // second part, going straight to STOP.
            const bool present = pick(10) != 0;
            out.push_back(I2cItem::byte(address, present));
            if (!present) break;
            // 0 to 12 data bytes.
            const int count = pick(13);
            for (int i = 0; i < count; ++i) {
                // A reading master refuses the last byte; a writing slave
                // sometimes refuses one.
                const bool last = i == count - 1;
                const bool ack = read ? !last : pick(12) != 0;
                out.push_back(I2cItem::byte(static_cast<std::uint8_t>(rng()), ack));
            }
        }
        out.push_back(I2cItem::stop());
        // 1 + pick(255) gives a gap of 1 to 255 clock periods.
        out.push_back(I2cItem::idle(static_cast<std::uint8_t>(1 + pick(255))));
    }
    return out;
}

I2cStimulus::I2cStimulus(const StimulusParams& params, double clockHz)
    : WaveformStimulus(params), bus_(wave_, clockHz) {}

void I2cStimulus::generate(std::vector<std::uint8_t>& out) {
    bus_.send(randomI2cTraffic(rng_, 1));
    bus_.clearStartTimes();
    appendSamples(out);
}

}  // namespace veltra::sim
