// Stimulus: an endless source of raw pod bytes, what the simulated pod sends
// on its sample endpoint once sampling has started.
//
// The stream is in the pod's own form: with 8 channels one byte a sample (pod
// byte 0), with 16 channels two bytes a sample (pod byte 0, then pod byte 1).
// A stimulus is made for one sample rate and channel count (see stimuli.h)
// and is read from one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "sim/waveform.h"

namespace veltra::sim {

struct StimulusParams {
    double sampleRateHz = 24e6;
    unsigned channels = 8;   // 8 or 16
    std::uint64_t seed = 1;  // for stimuli that draw random traffic
};

class Stimulus {
  public:
    virtual ~Stimulus() = default;
    // Fills dst with the next n bytes of the stream. n need not be a whole
    // number of samples: the next read continues where this one stopped.
    virtual void read(std::uint8_t* dst, std::size_t n) = 0;
};

// A stimulus made piece by piece, e.g. one bus transaction at a time: the
// subclass appends the next piece of the stream and the base hands the bytes
// out in whatever sizes the reader asks for.
class ChunkedStimulus : public Stimulus {
  public:
    void read(std::uint8_t* dst, std::size_t n) final;

  protected:
    // Appends the next piece of the stream (at least one byte) to out.
    virtual void generate(std::vector<std::uint8_t>& out) = 0;

    // Appends the samples of words (as a Waveform gives them) in pod form:
    // the low byte of each word for 8 channels, the low two bytes (low first)
    // for 16.
    static void appendPodBytes(const std::vector<std::uint32_t>& words, unsigned channels,
                               std::vector<std::uint8_t>& out);

  private:
    std::vector<std::uint8_t> pending_;
    std::size_t pos_ = 0;
};

// The common ground of the bus stimuli: a Waveform at the parameters' sample
// rate that the subclass's bus drives, a generator seeded from the parameters
// that draws its traffic, and the step that hands the samples on.
class WaveformStimulus : public ChunkedStimulus {
  protected:
    explicit WaveformStimulus(const StimulusParams& params)
        : rng_(static_cast<std::mt19937::result_type>(params.seed)),
          wave_(params.sampleRateHz),
          channels_(params.channels) {}

    // Appends the samples taken since the last call, in pod form.
    void appendSamples(std::vector<std::uint8_t>& out) {
        appendPodBytes(wave_.takeWords(), channels_, out);
    }

    std::mt19937 rng_;
    Waveform wave_;

  private:
    unsigned channels_;
};

}  // namespace veltra::sim
