// A raw sample file as the simulated pod's stream: the file's samples once, in
// order, and then its last sample for ever (the lines keep their last level).
//
// A file of raw pod bytes: one byte a sample for 8 channels, two for 16 (pod
// byte 0, then pod byte 1). A trailing byte that makes no whole sample is not
// played.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/stimulus.h"

namespace veltra::sim {

class SampleFileStimulus : public Stimulus {
  public:
    // bytes: the file's content, shared between the stimuli made from it.
    SampleFileStimulus(std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                       unsigned bytesPerSample);
    void read(std::uint8_t* dst, std::size_t n) override;

  private:
    std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
    std::size_t playBytes_;      // whole samples of the file, in bytes
    std::uint8_t last_[2] = {};  // the sample that repeats after them
    unsigned bytesPerSample_;
    std::uint64_t pos_ = 0;  // stream bytes handed out
};

// Reads a sample file for the simulated pod. Empty with a message in error
// when the file cannot be read or holds no byte.
std::shared_ptr<const std::vector<std::uint8_t>> loadSampleFile(const std::string& path,
                                                                std::string& error);

}  // namespace veltra::sim
