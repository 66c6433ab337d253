// Synthesised USB traffic as the USB decoder tests take it: a bus on two
// lines at a sample rate, idle before its first packet (UsbLine), and seeded
// random transactions shaped as a case asks: the bus clock off nominal, long
// DATA packets, bus resets, the share of busy bus time (randomUsbTraffic).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/usb.h"

namespace veltra::test {

struct UsbLine {
    UsbLine(sim::UsbSpeed speed, double rate, std::uint32_t dplus, std::uint32_t dminus,
            double idleBits)
        : wave(rate, 0), bus(wave, speed, dplus, dminus) {
        bus.idle(idleBits);
    }
    // Every sample so far, after tailBits of idle bus: as SampleWords, or
    // as one byte a sample.
    std::vector<std::uint32_t> words(double tailBits = 20) {
        bus.idle(tailBits);
        return wave.words();
    }
    std::vector<std::uint8_t> bytes(double tailBits = 20) {
        bus.idle(tailBits);
        return wave.podBytes();
    }

    sim::Waveform wave;
    sim::UsbBus bus;
};

struct UsbTrafficShape {
    double ppm = 0;         // the bus clock off nominal
    double longChance = 0;  // chance of a DATA packet of up to 1,023 bytes
    double resets = 0;      // chance of a bus reset instead of a transaction
    double load = 0.8;      // share of bus time taken by transactions
    double tailBits = 20;   // idle bus after the last packet
    // Real lines: every change moved by up to jitterNs either way, and D+
    // changing skewNs after D- (the share of J/K changes that a pod sees
    // through one sample of SE0 or SE1 is skew x sample rate).
    double jitterNs = 0;
    double skewNs = 0;
};

// The skew that shows a one-sample SE0 or SE1 at the given share of the J/K
// changes sampled at rate.
inline double usbSkewNsForShare(double share, double rate) {
    return share / rate * 1e9;
}

// Traffic up to the given time. UsbTraffic keeps its bus on its own
// waveform, so it is handed back on the heap.
inline std::unique_ptr<sim::UsbTraffic> randomUsbTraffic(
    sim::UsbSpeed speed, double rate, std::uint64_t seed, double seconds,
    const UsbTrafficShape& shape, std::uint32_t dplus = sim::UsbBus::kDPlus,
    std::uint32_t dminus = sim::UsbBus::kDMinus) {
    auto traffic = std::make_unique<sim::UsbTraffic>(speed, rate, seed, dplus, dminus);
    const double nominalBit = speed == sim::UsbSpeed::Full ? 1.0 / 12e6 : 1.0 / 1.5e6;
    traffic->bus().setClock(shape.ppm, shape.jitterNs * 1e-9 / nominalBit, seed + 1);
    traffic->bus().setSkew(shape.skewNs * 1e-9);
    traffic->longPayloadChance = shape.longChance;
    traffic->resetChance = shape.resets;
    traffic->load = shape.load;
    traffic->runUntil(seconds);
    traffic->bus().idle(shape.tailBits);
    return traffic;
}

}  // namespace veltra::test
