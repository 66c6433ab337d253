/*
 * Generates I2S or left-justified frames on a Waveform one bit period at a time: frame records an
 * I2sFrame and sends two slots, and slot calls period for every bit clock, storing each word's
 * last rising-edge time. A full-slot I2S word's last bit spills into the next slot's period 0, so
 * slot carries owing_ state across calls, finish flushes it at the end of a stream, and
 * clearCompleteFrames keeps any frame still waiting for that bit. I2sStimulus sends 16 random
 * frames per generate call after a four-period idle.
 */
#include "sim/i2s.h"

namespace veltra::sim {

I2sBus::I2sBus(Waveform& wave, double bclkHz, I2sFormat format, I2sWires wires)
    : wave_(wave),
      format_(format),
      wires_(wires),
      period_(1.0 / bclkHz),
      mask_(format.bits >= 32 ? 0xFFFFFFFFu : (1u << format.bits) - 1) {
    wave_.set(wires_.bclk, true);
    wave_.set(wires_.data, false);
    wave_.set(wires_.ws, !format_.leftWs());
}

bool I2sBus::bitOf(std::uint32_t word, unsigned i) const {
    // With MSB first, index 0 is the top bit: for 8 bits, i = 0 reads bit 7.
    const unsigned shift = format_.msbFirst ? format_.bits - 1 - i : i;
    return ((word >> shift) & 1) != 0;
}

double I2sBus::period(bool ws, bool data) {
    wave_.set(wires_.bclk, false);
    wave_.set(wires_.ws, ws);
    wave_.set(wires_.data, data);
    wave_.advance(period_ / 2);
    wave_.set(wires_.bclk, true);
    const double rising = wave_.now();
    wave_.advance(period_ / 2);
    return rising;
}

void I2sBus::slot(std::uint32_t word, bool ws, bool left) {
    // Standard I2S sends a word one period after the WS change; left-justified sends it in the
    // same period.
    const unsigned delay = format_.leftJustified ? 0 : 1;
    I2sFrame& f = frames_.back();
    for (unsigned k = 0; k < format_.slotBits; ++k) {
        if (k < delay) {
            // Period 0 of an I2S slot: the previous word's owed bit, if any.
            const double t = period(ws, owing_ && owedBit_);
            if (owing_) {
                // The owed bit belongs to the frame before when the left
                // slot starts, else to this frame's left word.
                I2sFrame& owner = owedLeft_ ? f : frames_[frames_.size() - 2];
                (owedLeft_ ? owner.leftTime : owner.rightTime) = t;
                owing_ = false;
            }
            continue;
        }
        const unsigned i = k - delay;
        // Periods after the word's last bit (i >= bits) carry 0.
        const double t = period(ws, i < format_.bits && bitOf(word, i));
        if (i + 1 == format_.bits) (left ? f.leftTime : f.rightTime) = t;
    }
    // A word owes a bit only when delay plus bits exceeds the slot: 16 bits in 16-bit I2S slots
    // owe one, the stimulus's 8 bits in 16 never do.
    if (delay + format_.bits > format_.slotBits) {
        owing_ = true;
        owedBit_ = bitOf(word, format_.bits - 1);
        owedLeft_ = left;
    }
}

void I2sBus::frame(std::uint32_t left, std::uint32_t right) {
    frames_.push_back({left & mask_, right & mask_, -1, -1});
    slot(left & mask_, format_.leftWs(), true);
    slot(right & mask_, !format_.leftWs(), false);
}

void I2sBus::finish() {
    if (!owing_) return;
    // The owed bit is always the right word's here: frame() ends with it.
    frames_.back().rightTime = period(format_.leftWs(), owedBit_);
    owing_ = false;
}

void I2sBus::clearCompleteFrames() {
    // Counting stops at the first incomplete frame, so only a leading run is erased and frame
    // order is kept.
    std::size_t n = 0;
    while (n < frames_.size() && frames_[n].complete()) ++n;
    // A frame still owed a bit is incomplete, so it stays for slot().
    frames_.erase(frames_.begin(), frames_.begin() + static_cast<std::ptrdiff_t>(n));
}

std::vector<I2sFrame> randomI2sFrames(std::mt19937& rng, std::size_t count, unsigned bits) {
    const std::uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    std::vector<I2sFrame> out(count);
    for (I2sFrame& f : out) {
        f.left = static_cast<std::uint32_t>(rng()) & mask;
        f.right = static_cast<std::uint32_t>(rng()) & mask;
    }
    return out;
}

I2sStimulus::I2sStimulus(const StimulusParams& params, double bclkHz)
    : WaveformStimulus(params), bus_(wave_, bclkHz, kI2sStimulusFormat) {
    // Four bit periods of idle come before the first frame's WS change.
    bus_.idle(4 * bus_.period());
}

void I2sStimulus::generate(std::vector<std::uint8_t>& out) {
    // 16 frames per piece; the stimulus format never owes a bit, so every frame is complete by the
    // clear.
    for (const I2sFrame& f : randomI2sFrames(rng_, 16, kI2sStimulusFormat.bits))
        bus_.frame(f.left, f.right);
    bus_.clearCompleteFrames();
    appendSamples(out);
}

}  // namespace veltra::sim
