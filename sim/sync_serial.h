// Clocked synchronous serial traffic as pod samples: a clock CLK, a select
// line SELECT that frames the words, and two data lines DATA1 and DATA2 that
// carry a word each per word time, 1 to 32 bits long, most or least
// significant bit first, both sampled on the same clock edge.
//
// The link is SPI-shaped, so SyncSerialBus drives it with an SpiBus (see
// sim/spi.h for the timing of a bit): the clock idles low, and the data
// lines change half a clock period away from the sampling edge. A frame holds
// SELECT at its active level around its words; words can also be clocked
// without SELECT, for links framed by an align word.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "sim/spi.h"
#include "sim/stimulus.h"
#include "sim/waveform.h"

namespace veltra::sim {

// The wires: WireMask bits for raw pod bytes (the front end's Serial tab), or
// channel bits for SampleWord buffers.
struct SyncSerialWires {
    std::uint32_t select = 0x40;  // blue
    std::uint32_t clock = 0x08;   // red
    std::uint32_t data1 = 0x10;   // yellow
    std::uint32_t data2 = 0x20;   // green

    static constexpr SyncSerialWires channels(unsigned selectChannel, unsigned clockChannel,
                                              unsigned data1Channel, unsigned data2Channel) {
        return {1u << selectChannel, 1u << clockChannel, 1u << data1Channel, 1u << data2Channel};
    }
};

struct SyncSerialFormat {
    bool risingEdge = true;        // the clock edge that samples both data lines
    bool selectActiveHigh = true;  // SELECT's level during a frame
    bool msbFirst = true;
    unsigned bits = 8;  // 1 to 32
};

struct SyncSerialWord {
    std::uint32_t data1 = 0;
    std::uint32_t data2 = 0;
    bool operator==(const SyncSerialWord&) const = default;
};

// What went onto the wires, in order.
struct SyncSerialEvent {
    enum class Kind : std::uint8_t { Select, Deselect, Word };
    Kind kind = Kind::Word;
    SyncSerialWord word;  // Word
    double time = 0;      // Select, Deselect: the SELECT edge; Word: the last bit's sampling edge
};

class SyncSerialBus {
  public:
    // SELECT inactive, clock low, data low from the wave's current time on.
    SyncSerialBus(Waveform& wave, double clockHz, SyncSerialFormat format,
                  SyncSerialWires wires = {});

    const SyncSerialFormat& format() const { return format_; }
    double period() const { return spi_.period(); }

    // SELECT active, the words, SELECT inactive.
    void frame(const std::vector<SyncSerialWord>& words);
    // The words without touching SELECT.
    void words(const std::vector<SyncSerialWord>& words);
    void word(std::uint32_t data1, std::uint32_t data2) { spi_.word(data1, data2); }
    void idle(double seconds) { spi_.idle(seconds); }

    std::vector<SyncSerialEvent> events() const;
    void clearEvents() { spi_.clearEvents(); }

  private:
    SyncSerialFormat format_;
    SpiBus spi_;
};

// Words of `bits` random bits (1 to 32) on both data lines.
std::vector<SyncSerialWord> randomSyncSerialWords(std::mt19937& rng, std::size_t count,
                                                  unsigned bits);

// The format of the simulated pod's synchronous-serial stimulus: 8-bit words,
// LSB first, sampled on the rising clock edge, SELECT active high, so that
// the front end's Serial tab decodes it with its default options.
inline constexpr SyncSerialFormat kSyncSerialStimulusFormat{true, true, false, 8};

// The simulated pod's synchronous-serial stimulus: endless frames of 1 to 16
// random word pairs in kSyncSerialStimulusFormat at clockHz, on the front
// end's wires (SELECT blue, CLK red, DATA1 yellow, DATA2 green), with idle
// gaps of 1 to 64 clock periods.
class SyncSerialStimulus : public WaveformStimulus {
  public:
    SyncSerialStimulus(const StimulusParams& params, double clockHz);

  protected:
    void generate(std::vector<std::uint8_t>& out) override;

  private:
    SyncSerialBus bus_;
};

}  // namespace veltra::sim
