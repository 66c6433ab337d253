// SPI traffic as pod samples.
//
// SpiBus drives the four wires of a Waveform as an SPI master and its slave
// together: chip select, the clock in any of the four modes, and the two data
// lines, each word 1 to 32 bits long, most or least significant bit first.
//
// Timing of one bit, a clock period P long and beginning with the clock at
// its idle level (CPOL): the leading edge comes after P/2, the trailing edge
// after P. A data line sampled on the leading edge changes P/4 into the bit
// (the middle of the idle half), one sampled on the trailing edge 3P/4 into
// it (the middle of the active half): each line is steady for a quarter
// period on both sides of the edge that samples it. The mode's CPHA picks
// the sampling edge of MOSI (0: leading, 1: trailing); MISO uses the same
// edge unless misoOtherEdge moves it to the other one.
//
// Every select, deselect and word is recorded in events(), with the time of
// the edges that a decoder stamps, so a test can compare a decoder's text with
// what went onto the wires.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "sim/stimulus.h"
#include "sim/waveform.h"

namespace veltra::sim {

// The wires of the four lines: WireMask bits for raw pod bytes (the front
// end's SPI tab), or channel bits for SampleWord buffers (channels()).
struct SpiWires {
    std::uint32_t cs = 0x40;    // blue
    std::uint32_t sclk = 0x08;  // red
    std::uint32_t mosi = 0x10;  // yellow
    std::uint32_t miso = 0x20;  // green

    // The offline form: each line on a channel 0-15 of a SampleWord.
    static constexpr SpiWires channels(unsigned cs, unsigned sclk, unsigned mosi, unsigned miso) {
        return {1u << cs, 1u << sclk, 1u << mosi, 1u << miso};
    }
};

struct SpiFormat {
    unsigned mode = 0;  // 0 to 3: CPOL = mode >> 1, CPHA = mode & 1
    bool csActiveHigh = false;
    bool msbFirst = true;
    unsigned bits = 8;           // 1 to 32
    bool misoOtherEdge = false;  // MISO sampled on the edge that MOSI is not

    bool cpol() const { return (mode & 2) != 0; }
    bool cpha() const { return (mode & 1) != 0; }
    // The clock edge that samples each line: true rising, false falling.
    bool mosiRising() const { return cpol() == cpha(); }
    bool misoRising() const { return mosiRising() != misoOtherEdge; }
};

struct SpiWord {
    std::uint32_t mosi = 0;
    std::uint32_t miso = 0;
    bool operator==(const SpiWord&) const = default;
};

// What went onto the wires, in order.
struct SpiEvent {
    enum class Kind : std::uint8_t { Select, Deselect, Word };
    Kind kind = Kind::Word;
    SpiWord word;         // Word
    double time = 0;      // Select, Deselect: the chip-select edge; Word: MOSI's last sampling edge
    double misoTime = 0;  // Word: MISO's last sampling edge
};

class SpiBus {
  public:
    // Puts chip select at its inactive level and the clock at its idle level
    // from the wave's current time on; both data lines low.
    SpiBus(Waveform& wave, double clockHz, SpiFormat format, SpiWires wires = {});

    const SpiFormat& format() const { return format_; }
    double period() const { return period_; }

    // Chip select to its active level, then half a clock period before the
    // first bit.
    void select();
    // Half a clock period after the last bit, chip select to inactive.
    void deselect();
    // One word on both data lines (only the low `bits` bits are sent). The
    // clock also runs without a select, for buses framed otherwise.
    void word(std::uint32_t mosi, std::uint32_t miso);
    void word(const SpiWord& w) { word(w.mosi, w.miso); }
    // select, the words, deselect.
    void transfer(const std::vector<SpiWord>& words);
    // Holds every line for a time.
    void idle(double seconds) { wave_.advance(seconds); }

    const std::vector<SpiEvent>& events() const { return events_; }
    // Forgets the events so far (for endless streams).
    void clearEvents() { events_.clear(); }

  private:
    void setData(std::uint32_t wire, std::uint32_t value, unsigned bit);

    Waveform& wave_;
    SpiFormat format_;
    SpiWires wires_;
    double period_;
    std::vector<SpiEvent> events_;
};

// Words of `bits` random bits (1 to 32) on both lines.
std::vector<SpiWord> randomSpiWords(std::mt19937& rng, std::size_t count, unsigned bits);

// The simulated pod's SPI stimulus: endless transfers of 1 to 16 random
// bytes in mode 0, MSB first, chip select active low, at clockHz, on the front
// end's wires (SS blue, SCLK red, MOSI yellow, MISO green), with idle gaps of
// 1 to 64 clock periods between them.
class SpiStimulus : public WaveformStimulus {
  public:
    SpiStimulus(const StimulusParams& params, double clockHz);

  protected:
    void generate(std::vector<std::uint8_t>& out) override;

  private:
    SpiBus bus_;
};

}  // namespace veltra::sim
