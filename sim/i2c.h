// I2C traffic as pod samples.
//
// I2cBus drives two wires of a Waveform like an I2C master and its slaves
// together: START, repeated START, STOP and bytes with their acknowledge bit,
// at a given clock rate. Timing, in quarters of the clock period: SDA changes
// in the middle of SCL low; SCL is high for half a period; START and STOP move
// SDA in the middle of SCL high.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "sim/stimulus.h"
#include "sim/waveform.h"

namespace veltra::sim {

// The wires that carry the two lines: WireMask bits for raw pod bytes (the
// front end's defaults are SCL on red and SDA on yellow), or channel bits for
// SampleWord buffers (channels()).
struct I2cWires {
    std::uint32_t scl = 0x08;
    std::uint32_t sda = 0x10;

    // The offline form: SCL on channel sclChannel, SDA on sdaChannel (0-15).
    static constexpr I2cWires channels(unsigned sclChannel, unsigned sdaChannel) {
        return {1u << sclChannel, 1u << sdaChannel};
    }
};

// One item of traffic.
struct I2cItem {
    enum class Kind : std::uint8_t { Start, Stop, Byte, Idle };
    Kind kind = Kind::Byte;
    std::uint8_t value = 0;  // Byte: the eight data bits; Idle: clock periods
    bool ack = true;         // Byte: acknowledged (SDA low in the ninth bit)

    static I2cItem start() { return {Kind::Start, 0, true}; }
    static I2cItem stop() { return {Kind::Stop, 0, true}; }
    static I2cItem byte(std::uint8_t v, bool acked = true) { return {Kind::Byte, v, acked}; }
    static I2cItem idle(std::uint8_t periods) { return {Kind::Idle, periods, true}; }
    bool operator==(const I2cItem&) const = default;
};

class I2cBus {
  public:
    // Sets both lines high (the idle bus) from the wave's current time on.
    I2cBus(Waveform& wave, double clockHz, I2cWires wires = {});

    // Keeps the lines as they are for a time (the bus idles after a STOP).
    void idle(double seconds) { wave_.advance(seconds); }
    void idlePeriods(double periods) { wave_.advance(4 * quarter_ * periods); }
    // START on an idle bus, repeated START inside a transfer.
    void start();
    void stop();
    void byte(std::uint8_t value, bool ack);
    void send(const I2cItem& item);
    void send(const std::vector<I2cItem>& items);

    // True between a START and its STOP.
    bool inTransfer() const { return inTransfer_; }
    // Time at which SDA fell for each START so far.
    const std::vector<double>& startTimes() const { return startTimes_; }
    void clearStartTimes() { startTimes_.clear(); }

  private:
    void bit(bool high);

    Waveform& wave_;
    I2cWires wires_;
    double quarter_;
    bool inTransfer_ = false;
    std::vector<double> startTimes_;
};

// Varied, well-formed traffic: transfers of an address byte (either
// direction) and 0 to 12 bytes, some with a repeated START in the middle, some
// bytes not acknowledged (a read's last byte always), with idle gaps of 1 to
// 255 clock periods between them. Same seed, same traffic.
std::vector<I2cItem> randomI2cTraffic(std::mt19937& rng, std::size_t transfers);

// The simulated pod's I2C stimulus: endless randomI2cTraffic at clockHz on the
// front end's wires (SCL red, SDA yellow), one transfer per piece. It keeps
// no history: the START times are dropped after each piece, so a stream that
// runs for days holds its memory.
class I2cStimulus : public WaveformStimulus {
  public:
    I2cStimulus(const StimulusParams& params, double clockHz);

  protected:
    void generate(std::vector<std::uint8_t>& out) override;

  private:
    I2cBus bus_;
};

}  // namespace veltra::sim
