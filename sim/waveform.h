// Waveform: the common base of every bus synthesiser.
//
// A bus module describes its traffic as wire changes in time (seconds); the
// Waveform samples the wires at the chosen rate into 32-bit words, one a
// sample. Sample k is taken at time k / rate, so a change at time t first
// shows at sample ceil(t * rate): edges land at the rounded positions that a
// real pod would see.
//
// The same Waveform serves both forms of data:
// - live (raw pod bytes): the wires are WireMask bits (red 0x08, yellow 0x10,
//   green 0x20, blue 0x40), and podBytes() gives one byte a sample;
// - offline (SampleWord buffers): the wires are channel bits 0-15, and
//   words() gives the buffer as it is.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace veltra::sim {

class Waveform {
  public:
    // levels: the wires' levels before the first change (a bit per wire).
    explicit Waveform(double sampleRateHz, std::uint32_t levels = 0)
        : rate_(sampleRateHz), levels_(levels) {}

    double sampleRate() const { return rate_; }
    double now() const { return now_; }
    std::uint32_t levels() const { return levels_; }
    bool level(std::uint32_t wire) const { return (levels_ & wire) != 0; }

    // Drives the wires in mask high or low from the current time on.
    void set(std::uint32_t mask, bool high) {
        flush();
        levels_ = high ? (levels_ | mask) : (levels_ & ~mask);
    }
    // Sets every wire in mask to the matching bits of value.
    void setBits(std::uint32_t mask, std::uint32_t value) {
        flush();
        levels_ = (levels_ & ~mask) | (value & mask);
    }
    // Holds the current levels for a time.
    void advance(double seconds) { now_ += seconds; }
    // Holds the current levels until an absolute time (no-op if in the past).
    void advanceTo(double t) {
        if (t > now_) now_ = t;
    }
    // Holds the current levels for a number of sample periods.
    void advanceSamples(double samples) { now_ += samples / rate_; }

    // Samples up to the current time and returns every sample so far.
    const std::vector<std::uint32_t>& words() {
        flush();
        return samples_;
    }
    // The low byte of each sample: the raw stream of an 8-channel pod.
    std::vector<std::uint8_t> podBytes() {
        flush();
        std::vector<std::uint8_t> out(samples_.size());
        for (std::size_t i = 0; i < samples_.size(); ++i)
            out[i] = static_cast<std::uint8_t>(samples_[i]);
        return out;
    }
    // Index of the first sample taken at or after time t.
    std::uint64_t sampleAt(double t) const {
        const double k = std::ceil(t * rate_ - 1e-9);
        return k < 0 ? 0 : static_cast<std::uint64_t>(k);
    }
    // Drops the samples already taken (for endless streams); the time goes on.
    std::vector<std::uint32_t> takeWords() {
        flush();
        std::vector<std::uint32_t> out;
        out.swap(samples_);
        taken_ += out.size();
        return out;
    }

  private:
    // Emits the samples from the last emitted one up to (not including) the
    // first sample at or after now_, at the current levels.
    void flush() {
        const std::uint64_t end = sampleAt(now_);
        const std::uint64_t have = taken_ + samples_.size();
        if (end > have) samples_.insert(samples_.end(), end - have, levels_);
    }

    double rate_;
    double now_ = 0.0;
    std::uint32_t levels_;
    std::vector<std::uint32_t> samples_;
    std::uint64_t taken_ = 0;
};

}  // namespace veltra::sim
