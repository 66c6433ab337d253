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

// An OUT transaction to address 5, endpoint 1 whose token carries a wrong
// CRC5 and whose DATA1 packet (bytes A1 B2 C3) a wrong CRC16, as a line
// corrupts them, then an ACK.
inline void usbTransactionWithCorruptedCrcs(sim::UsbBus& bus) {
    const std::uint16_t field = 5 | (1 << 7);
    const auto crc5 = static_cast<std::uint8_t>(sim::usbCrc5(field) ^ 0x04);
    const std::uint8_t token[] = {sim::usbpid::Out, static_cast<std::uint8_t>(field),
                                  static_cast<std::uint8_t>((field >> 8) | (crc5 << 3))};
    bus.packet(token);
    bus.idle(4);
    const std::uint8_t payload[] = {0xA1, 0xB2, 0xC3};
    const std::uint16_t crc = sim::usbCrc16(payload) ^ 0x0100;
    const std::uint8_t data[] = {sim::usbpid::Data1,
                                 0xA1,
                                 0xB2,
                                 0xC3,
                                 static_cast<std::uint8_t>(crc),
                                 static_cast<std::uint8_t>(crc >> 8)};
    bus.packet(data);
    bus.idle(4);
    bus.handshake(sim::usbpid::Ack);
}

}  // namespace veltra::test
