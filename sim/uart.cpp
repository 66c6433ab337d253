/*
 * Builds UART characters as queued level changes and writes them onto a Waveform in time order.
 * send and sendBreak work out each character's bit times, append Change entries to pending_ and
 * push back the line's busyUntil_. runUntil sorts and applies the changes that are due, then moves
 * written_ forward so that no later character can start in the past. randomUartTraffic fills a bus
 * with seeded characters, and AsyncStimulus runs it one slice at a time for the pod.
 */
#include "sim/uart.h"

#include <algorithm>
#include <bit>

namespace veltra::sim {

double UartFormat::stopBits() const {
    return stop == UartStop::Two ? 2.0 : stop == UartStop::OneAndHalf ? 1.5 : 1.0;
}

double UartFormat::bitsPerChar() const {
    return 1.0 + dataBits + (parity == UartParity::None ? 0 : 1) + stopBits();
}

bool UartFormat::parityBit(std::uint32_t value) const {
    // The mask keeps only the data bits. The 32 case avoids shifting by the full word width, which
    // is undefined in C++.
    const std::uint32_t mask = dataBits >= 32 ? ~0u : (1u << dataBits) - 1;
    const bool oddOnes = (std::popcount(value & mask) & 1) != 0;
    switch (parity) {
        case UartParity::Mark:
            return true;
        case UartParity::Space:
            return false;
        case UartParity::Even:
            return oddOnes;  // makes the count of ones even
        case UartParity::Odd:
            return !oddOnes;  // makes it odd
        case UartParity::None:
            break;
    }
    return true;
}

UartBus::UartBus(Waveform& wave, const UartFormat& format, std::vector<std::uint32_t> wires)
    : wave_(wave),
      format_(format),
      wires_(std::move(wires)),
      busyUntil_(wires_.size(), wave.now()),
      written_(wave.now()) {
    // Every line starts high (idle) at the wave's current time, which is also where busyUntil_ and
    // written_ begin.
    for (std::uint32_t w : wires_) wave_.set(w, true);
}

std::vector<std::uint32_t> UartBus::channels(std::initializer_list<unsigned> numbers) {
    std::vector<std::uint32_t> wires;
    for (unsigned n : numbers) wires.push_back(1u << n);
    return wires;
}

double UartBus::allFree() const {
    double t = written_;
    for (double b : busyUntil_) t = std::max(t, b);
    return t;
}

double UartBus::send(unsigned line, std::uint32_t value, double at, bool parityError,
                     bool framingError) {
    const std::uint32_t wire = wires_.at(line);
    // A character never starts before the requested time, before the line's previous character
    // ends, or before the part already written to the wave, because changes placed before written_
    // could no longer be applied in order.
    const double start = std::max({at, busyUntil_[line], written_});
    const double bit = bitTime();
    const unsigned n = format_.dataBits;

    // The line's level bit by bit from the start bit on; a change is queued
    // wherever the level differs from the one before.
    bool level = true;
    // level starts high (idle), so the start bit always queues a falling edge, and repeated equal
    // levels queue nothing. E.g. 8N1 with value 0x00 queues just two changes: a fall at the start
    // bit and a rise at the stop bit.
    auto drive = [&](double t, bool high) {
        if (high != level) pending_.push_back({t, wire, high});
        level = high;
    };
    double t = start;
    drive(t, false);
    t += bit;
    for (unsigned k = 0; k < n; ++k) {
        // k counts bits in send order. LSB first sends bit k, MSB first sends bit n-1-k; e.g. with
        // n=8 and msbFirst, k=0 sends bit 7.
        const unsigned shift = format_.msbFirst ? n - 1 - k : k;
        drive(t, ((value >> shift) & 1) != 0);
        t += bit;
    }
    if (format_.parity != UartParity::None) {
        drive(t, format_.parityBit(value) != parityError);
        t += bit;
    }
    drive(t, !framingError);
    t += format_.stopBits() * bit;
    if (framingError) {
        drive(t, true);
        t += bit;
    }
    busyUntil_[line] = t;

    UartChar c;
    c.line = line;
    // Only the data bits actually sent are recorded; e.g. 5 data bits and value 0xFF record 0x1F.
    c.value = value & (n >= 32 ? ~0u : (1u << n) - 1);
    c.parityError = parityError && format_.parity != UartParity::None;
    c.framingError = framingError;
    c.startTime = start;
    c.startSample = wave_.sampleAt(start);
    sent_.push_back(c);
    return start;
}

double UartBus::sendBreak(unsigned line, double bits, double at) {
    const std::uint32_t wire = wires_.at(line);
    const double start = std::max({at, busyUntil_[line], written_});
    const double low = bits * bitTime();
    pending_.push_back({start, wire, false});
    pending_.push_back({start + low, wire, true});
    busyUntil_[line] = start + low + bitTime();

    UartChar c;
    c.line = line;
    c.isBreak = true;
    c.startTime = start;
    c.startSample = wave_.sampleAt(start);
    sent_.push_back(c);
    return start;
}

void UartBus::runUntil(double t) {
    // The changes due by t, in time order (lines in wire order on a tie).
    auto due = std::stable_partition(pending_.begin(), pending_.end(),
                                     [t](const Change& c) { return c.time <= t; });
    // The partition moved the due changes to the front in queued order. The stable sort then
    // orders only those by time, with equal times keeping their queued order. Later changes stay
    // queued for a later call.
    std::stable_sort(pending_.begin(), due,
                     [](const Change& a, const Change& b) { return a.time < b.time; });
    for (auto it = pending_.begin(); it != due; ++it) {
        wave_.advanceTo(it->time);
        wave_.set(it->wire, it->high);
    }
    pending_.erase(pending_.begin(), due);
    wave_.advanceTo(t);
    // written_ never moves back, so a later send with an earlier `at` still starts after what is
    // already on the wave.
    written_ = std::max(written_, t);
}

void randomUartTraffic(UartBus& bus, std::mt19937& rng, double until, double faultRate) {
    const double charTime = bus.format().bitsPerChar() * bus.bitTime();
    std::uniform_int_distribution<std::uint32_t> value(0, 0xFFFF);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    auto fault = [&] { return faultRate > 0 && unit(rng) < faultRate; };
    for (;;) {
        unsigned line = 0;
        // Picks the line that frees up earliest; on a tie the lowest index wins.
        for (unsigned l = 1; l < bus.lines(); ++l)
            if (bus.lineFree(l) < bus.lineFree(line)) line = l;
        // Stops only once even the earliest-free line is busy up to until, so every line is filled
        // to at least until.
        if (bus.lineFree(line) >= until) return;
        // One draw in eight (unit(rng)*8 below 1) takes the simultaneous case, which needs more
        // than one line.
        const unsigned pick = unit(rng) * 8 < 1 ? 0 : 1;
        if (pick == 0 && bus.lines() > 1) {
            // Every line starts a character at the same moment.
            double at = 0;
            for (unsigned l = 0; l < bus.lines(); ++l) at = std::max(at, bus.lineFree(l));
            for (unsigned l = 0; l < bus.lines(); ++l)
                bus.send(l, value(rng), at, fault(), fault());
            continue;
        }
        // Back to back, or after a gap of up to three character times.
        const double gap = unit(rng) < 0.4 ? 0.0 : unit(rng) * 3 * charTime;
        // Two characters in five follow back to back. The rest wait a uniform gap of up to three
        // character times, which takes a second unit draw.
        bus.send(line, value(rng), bus.lineFree(line) + gap, fault(), fault());
    }
}

namespace {

class AsyncStimulus final : public WaveformStimulus {
  public:
    explicit AsyncStimulus(const StimulusParams& p)
        : WaveformStimulus(p), bus_(wave_, UartFormat{}, {0x10, 0x20}) {
        // The lines idle before the first character, as a receiver needs.
        bus_.runUntil(10 * bus_.bitTime());
    }

  private:
    void generate(std::vector<std::uint8_t>& out) override {
        // About twenty characters a line at a time.
        const double until = bus_.allFree() + 20 * bus_.format().bitsPerChar() * bus_.bitTime();
        randomUartTraffic(bus_, rng_, until);
        // Changes up to until are written now. Those of characters that run past until stay queued
        // for the next piece.
        bus_.runUntil(until);
        bus_.clearSent();
        appendSamples(out);
    }

    UartBus bus_;
};

}  // namespace

std::unique_ptr<Stimulus> makeAsyncStimulus(const StimulusParams& params) {
    return std::make_unique<AsyncStimulus>(params);
}

}  // namespace veltra::sim
