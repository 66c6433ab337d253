// I2S traffic as pod samples.
//
// I2sBus drives the three wires of an audio link of the I2S family: the bit
// clock BCLK, the word select WS and the serial data line, in standard I2S
// timing or left-justified timing, with words of 1 to 32 bits in slots of at
// least as many bit clocks, most or least significant bit first.
//
// One bit period P begins with the falling clock edge, at which the
// transmitter changes DATA (and WS, at a slot's first period); the receiver
// samples at the rising edge P/2 later. A frame is two slots: the left
// channel's, then the right channel's.
// - I2S: WS low for the left slot, high for the right; WS changes one bit
//   period before the word's first bit, so a word occupies periods 1 to
//   `bits` of its slot. A word that fills its slot ends in period 0 of the
//   next slot, after WS has changed.
// - Left-justified: WS high for the left slot, low for the right; the first
//   bit comes in the slot's period 0, together with the WS change.
// Periods of a slot after its word carry 0.
//
// Every frame is recorded with the time of each word's last rising edge (the
// edge that samples its last bit), so a test can compare a decoder's text with
// what went onto the wires.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "sim/stimulus.h"
#include "sim/waveform.h"

namespace veltra::sim {

// The wires: WireMask bits for raw pod bytes (the front end's I2S tab: BCLK
// red, DATA yellow, WS blue), or channel bits for SampleWord buffers.
struct I2sWires {
    std::uint32_t bclk = 0x08;
    std::uint32_t data = 0x10;
    std::uint32_t ws = 0x40;

    static constexpr I2sWires channels(unsigned bclkChannel, unsigned dataChannel,
                                       unsigned wsChannel) {
        return {1u << bclkChannel, 1u << dataChannel, 1u << wsChannel};
    }
};

struct I2sFormat {
    bool leftJustified = false;
    unsigned bits = 16;      // word size, 1 to 32
    unsigned slotBits = 32;  // bit clocks per channel, at least `bits`
    bool msbFirst = true;

    // WS level of the left channel's slot.
    bool leftWs() const { return leftJustified; }
};

// The "i2s" stimulus: what the front end's I2S tab decodes with its default
// options (1 byte per channel, I2S mode, LSB first): 8-bit words in 16-bit
// slots, least significant bit first.
inline constexpr I2sFormat kI2sStimulusFormat{false, 8, 16, false};

struct I2sFrame {
    std::uint32_t left = 0;
    std::uint32_t right = 0;
    double leftTime = -1;   // the rising edge that samples each word's last bit
    double rightTime = -1;  // (-1 until that bit has gone out)
    bool complete() const { return leftTime >= 0 && rightTime >= 0; }
};

class I2sBus {
  public:
    // Holds the clock high, DATA low and WS at the right channel's level from
    // the wave's current time on, so the first frame begins with a WS change.
    I2sBus(Waveform& wave, double bclkHz, I2sFormat format, I2sWires wires = {});

    const I2sFormat& format() const { return format_; }
    double period() const { return period_; }

    // One frame: the left word's slot, then the right word's (only the low
    // `bits` bits are sent).
    void frame(std::uint32_t left, std::uint32_t right);
    // Sends the bit that a full-slot I2S word still owes (in one more bit
    // period, with WS changed as the next slot would change it), then holds
    // the clock high. Nothing to send otherwise.
    void finish();
    // Holds every line for a time (the clock stops high).
    void idle(double seconds) { wave_.advance(seconds); }

    const std::vector<I2sFrame>& frames() const { return frames_; }
    // Forgets the frames whose words have all gone out (for endless streams).
    void clearCompleteFrames();

  private:
    // One bit period with WS and DATA set at its falling edge; returns the
    // time of its rising edge.
    double period(bool ws, bool data);
    void slot(std::uint32_t word, bool ws, bool left);
    bool bitOf(std::uint32_t word, unsigned i) const;

    Waveform& wave_;
    I2sFormat format_;
    I2sWires wires_;
    double period_;
    std::uint32_t mask_;
    std::vector<I2sFrame> frames_;
    // A full-slot I2S word's last bit, sent in the next slot's period 0.
    bool owing_ = false;
    bool owedBit_ = false;
    bool owedLeft_ = false;
};

// `count` frames of random words of `bits` bits.
std::vector<I2sFrame> randomI2sFrames(std::mt19937& rng, std::size_t count, unsigned bits);

// The simulated pod's I2S stimulus: endless stereo frames of random 16-bit
// words in 32-bit slots, standard I2S, MSB first, BCLK at bclkHz, on the front
// end's wires (BCLK red, DATA yellow, WS blue).
class I2sStimulus : public WaveformStimulus {
  public:
    I2sStimulus(const StimulusParams& params, double bclkHz);

  protected:
    void generate(std::vector<std::uint8_t>& out) override;

  private:
    I2sBus bus_;
};

}  // namespace veltra::sim
