/*
 * Simulates a PS/2 bus on two Waveform lines. device() and host() step the wave forward with at(),
 * and after each change to one of the four per-side drive flags they call drive(), so each line
 * shows the AND of both sides. By its end, each frame has released every line it pulled. Each
 * frame is then appended to sent_ with its times and the samples found for them. randomPs2Traffic
 * chains these calls with inhibits and idle gaps.
 */
#include "sim/ps2.h"

#include <bit>

namespace veltra::sim {

// True when value has an even number of ones, so the bit makes the nine an odd count: 0x03 (two
// ones) gives 1, 0x07 (three) gives 0.
bool Ps2Parity(std::uint8_t value) {
    return (std::popcount(value) & 1) == 0;
}

Ps2Bus::Ps2Bus(Waveform& wave, Ps2Wires wires, double clockHz)
    : wave_(wave), wires_(wires), clockHz_(clockHz) {
    drive();
}

// Open-collector wiring: a line is high only while neither side pulls it, so a false from either
// side drives it low.
void Ps2Bus::drive() {
    wave_.set(wires_.clock, hostClock_ && deviceClock_);
    wave_.set(wires_.data, hostData_ && deviceData_);
}

void Ps2Bus::device(std::uint8_t value, Ps2Faults faults) {
    // Start-bit and acknowledge faults only exist in host frames, so they are cleared here and the
    // recorded frame lists only the faults that were actually sent.
    faults.startBit = false;
    faults.ack = false;
    const double t = period();
    const double t0 = wave_.now();
    bool bits[11];
    bits[0] = false;
    for (int k = 0; k < 8; ++k) bits[1 + k] = ((value >> k) & 1) != 0;
    // A parity fault flips the computed bit, and a stop-bit fault sends 0 in place of 1.
    bits[9] = Ps2Parity(value) != faults.parity;
    bits[10] = !faults.stopBit;

    // Each bit goes onto the data line a quarter period before the clock
    // falls, and the clock rises half a period after.
    for (int b = 0; b < 11; ++b) {
        // Bit b spans t0 + b*t to t0 + (b+1)*t: data at its start, clock low at t/4, high again at
        // 3t/4. At 12.5 kHz (t = 80 us) the start bit's fall comes at 20 us and the stop bit's
        // rise at 860 us.
        const double bitStart = t0 + b * t;
        at(bitStart);
        deviceData_ = bits[b];
        drive();
        at(bitStart + t / 4);
        deviceClock_ = false;
        drive();
        at(bitStart + 3 * t / 4);
        deviceClock_ = true;
        drive();
    }
    // Eleven whole periods after t0 the frame is over and the data line is released; without a
    // stop-bit fault it is already high.
    at(t0 + 11 * t);
    deviceData_ = true;
    drive();

    Ps2Frame f;
    f.value = value;
    f.faults = faults;
    f.startTime = t0 + t / 4;
    f.startSample = wave_.sampleAt(f.startTime);
    f.endTime = t0 + 10 * t + 3 * t / 4;
    f.endSample = wave_.sampleAt(f.endTime);
    sent_.push_back(f);
}

void Ps2Bus::host(std::uint8_t value, Ps2Faults faults, double inhibitTime) {
    const double t = period();
    const double t0 = wave_.now();
    // The inhibit begins at once: the clock is held low from t0 for inhibitTime seconds before the
    // request.
    hostClock_ = false;
    drive();
    // The request to send: data low while the clock is held.
    const double rts = t0 + inhibitTime;
    at(rts);
    hostData_ = false;
    drive();
    // With a start-bit fault, data goes back high t/8 after the request, so it already reads 1
    // when the clock is released at t/4.
    if (faults.startBit) {
        at(rts + t / 8);
        hostData_ = true;
        drive();
    }
    const double release = rts + t / 4;
    at(release);
    hostClock_ = true;
    drive();

    // The device clocks eleven pulses; the host sets each bit a quarter
    // period after the clock falls, the device reads it on the rise.
    bool bits[10];
    for (int k = 0; k < 8; ++k) bits[k] = ((value >> k) & 1) != 0;
    bits[8] = Ps2Parity(value) != faults.parity;
    bits[9] = !faults.stopBit;
    // The device's first fall comes half a period after the release; pulse j then falls at
    // firstFall + j*t and rises t/2 later.
    const double firstFall = release + t / 2;
    for (int j = 0; j < 11; ++j) {
        const double fall = firstFall + j * t;
        at(fall);
        deviceClock_ = false;
        drive();
        // Pulses 0 to 9 carry the eight data bits, parity and stop bit, each set t/4 after its
        // fall; the eleventh pulse carries no host bit.
        if (j < 10) {
            at(fall + t / 4);
            hostData_ = bits[j];
            drive();
        }
        at(fall + t / 2);
        deviceClock_ = true;
        drive();
        if (j == 9) {
            // After the stop bit the host lets go of the data line and the
            // device pulls it low: the acknowledge, read on the next fall.
            at(fall + 3 * t / 4);
            hostData_ = true;
            // With an ack fault deviceData_ stays released, so the line stays high and no
            // acknowledge appears.
            deviceData_ = faults.ack;
            drive();
        }
        if (j == 10) {
            at(fall + 3 * t / 4);
            deviceData_ = true;
            drive();
        }
    }
    // One full period after the last fall, so the eleventh pulse is complete on the wave before
    // the next call.
    at(firstFall + 11 * t);

    Ps2Frame f;
    f.host = true;
    f.value = value;
    f.faults = faults;
    // The frame is stamped from the request to send, not from the start of the inhibit, up to the
    // eleventh rise.
    f.startTime = rts;
    f.startSample = wave_.sampleAt(rts);
    f.endTime = firstFall + 10 * t + t / 2;
    f.endSample = wave_.sampleAt(f.endTime);
    sent_.push_back(f);
}

// Holds the clock for the given time and then releases it, leaving data alone; sent_ does not
// change.
void Ps2Bus::inhibit(double seconds) {
    hostClock_ = false;
    drive();
    wave_.advance(seconds);
    hostClock_ = true;
    drive();
}

void randomPs2Traffic(Ps2Bus& bus, std::mt19937& rng, std::size_t frames, double faultRate) {
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (std::size_t n = 0; n < frames; ++n) {
        // About 30% of frames come from the host.
        const bool host = unit(rng) < 0.3;
        Ps2Faults faults;
        // The fault draw is taken only when faultRate is above zero, so a run at rate 0 and one at
        // a positive rate use the generator differently from the first frame on.
        if (faultRate > 0 && unit(rng) < faultRate) {
            const int kinds = host ? 4 : 2;
            // unit is below 1, so the index runs from 0 to kinds - 1. Device frames can only pick
            // parity or stop bit; host frames can also get a start-bit (2) or acknowledge
            // (default) fault.
            switch (static_cast<int>(unit(rng) * kinds)) {
                case 0:
                    faults.parity = true;
                    break;
                case 1:
                    faults.stopBit = true;
                    break;
                case 2:
                    faults.startBit = true;
                    break;
                default:
                    faults.ack = true;
                    break;
            }
        }
        // About one frame in ten is preceded by an inhibit of 1 to 3 periods and one idle period.
        if (unit(rng) < 0.1) {
            bus.inhibit(bus.period() * (1 + unit(rng) * 2));
            bus.idlePeriods(1);
        }
        // Host inhibit times fall between 100 and 150 us.
        if (host)
            bus.host(static_cast<std::uint8_t>(byte(rng)), faults, 100e-6 + unit(rng) * 50e-6);
        else
            bus.device(static_cast<std::uint8_t>(byte(rng)), faults);
        // After every frame comes a gap of 1 up to, but not including, 5 periods.
        bus.idlePeriods(1 + unit(rng) * 4);
    }
}

}  // namespace veltra::sim
