// Drives the SPI plug-in's decoder as its worker thread does: the settings
// of StartExtraction, the worker's start, then block after block.
#pragma once

#include "VeltraSPI.h"
#include "clocked_harness.h"
#include "sim/spi.h"
#include "spi_live.h"

namespace spitest {

using namespace clockedtest;

// StartExtraction's arguments as the front end passes them by default:
// 24 MHz, MSB first, both lines on the rising edge, SS active low, flags 3.
struct Args {
    std::uint32_t rateCode = 247;
    std::uint32_t msbFirst = 1;
    std::uint32_t edge = 2;
    std::uint8_t mosiEdge = 1;
    std::uint8_t misoEdge = 1;
    std::uint8_t ssLevel = 0;
    std::uint8_t flags = 3;
};

inline void start(const Args& a) {
    veltra::spi::StoreSettings(a.rateCode, a.msbFirst, a.edge, 0x40, 0x08, 0x10, 0x20, a.mosiEdge,
                               a.misoEdge, a.ssLevel, a.flags);
    veltra::spi::BeginRun();
}

inline void decode(const std::vector<std::uint8_t>& samples) {
    feed(samples, veltra::spi::StreamBlock(), [] { veltra::spi::SPIDecodeLive(); });
}

// The text that the decoder must write for the bus's events, with the front
// end's flags 3 and the SS level of the bus's polarity: an empty line at each
// select, a line per word pair (or one per word when MISO has its own edge).
inline std::string expectedText(const std::vector<veltra::sim::SpiEvent>& events,
                                const veltra::sim::Waveform& wave, const veltra::sim::SpiFormat& f,
                                double rate = 24e6) {
    using Kind = veltra::sim::SpiEvent::Kind;
    std::string out = kHeader;
    for (const auto& e : events) {
        if (e.kind == Kind::Select) out += "\n";
        if (e.kind != Kind::Word) continue;
        const std::string mosiTime = timeText(wave.sampleAt(e.time), rate);
        const std::string misoTime = timeText(wave.sampleAt(e.misoTime), rate);
        const std::string mosiLine = "\n" + mosiTime + "," + hex(e.word.mosi) + ",  ,";
        const std::string misoLine = "\n" + misoTime + ",  ," + hex(e.word.miso) + ",";
        if (!f.misoOtherEdge)
            out += "\n" + mosiTime + "," + hex(e.word.mosi) + "," + hex(e.word.miso) + ",";
        else if (e.time < e.misoTime)
            out += mosiLine + misoLine;
        else
            out += misoLine + mosiLine;
    }
    return out;
}

}  // namespace spitest
