// What the generator images do in the simulated pod (driver/firmware/pod.c,
// KIND_GENERATOR):
//   - the hello byte, then every status read answers the status byte: bit 0
//     generating (since the start command), bit 1 EP2 ran dry after data had
//     flowed since the start;
//   - the 33-byte start command {0x01, record} loads the GPIF waveform record
//     and starts playing what arrives on EP 0x02, one byte a sample for the
//     8-bit image, pod byte 0 then pod byte 1 for the 16-bit one;
//   - until then EP 0x02 takes nothing (the transfers the host queued wait);
//     after it each transfer is taken once the pod has played the bytes ahead
//     of it, at the record's rate times the pod's speed factor (0: at once),
//     so a slow pod, and with Fault::stallFor a stalled one, can be played;
//   - STOP {0x00, 0x01} stops it.
// Every byte played is recorded, in order.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sim/pod/image_behaviours.h"

namespace veltra::sim {

// The sample rate that a GPIF waveform record of the generator sets: 48 MHz
// over the clocks of its loop, which runs from the state that the FIFO-advancing
// decision state branches back to while EP2 holds data, up to that decision
// state. 24 MHz for a record without such a loop.
double generatorSampleRate(const std::array<std::uint8_t, 32>& record);

class GeneratorBehaviour : public ImageBehaviour {
  public:
    using ImageBehaviour::ImageBehaviour;
    void onBulkOut(SimPod& pod, std::uint8_t address, const std::uint8_t* data,
                   std::uint32_t len) override;
    bool onStatusRead(SimPod& pod, std::vector<std::uint8_t>& packet) override;
    Clock::time_point bulkOutDue(SimPod& pod, std::uint8_t address, std::uint32_t len,
                                 Clock::time_point queued, Clock::time_point now) override;

    // The GPIF waveform record of the last start command.
    const std::array<std::uint8_t, 32>& record() const { return record_; }
    int starts() const { return starts_; }
    // Pod bytes a sample: 1 for the 8-bit image, 2 for the 16-bit one.
    unsigned bytesPerSample() const;
    // Every byte played since the first start, in order.
    const std::vector<std::uint8_t>& played() const { return played_; }

  private:
    std::array<std::uint8_t, 32> record_{};
    int starts_ = 0;
    std::vector<std::uint8_t> played_;
    bool flowed_ = false;           // data was played since the start
    Clock::time_point playhead_{};  // when the pod has played all it took
    // The due time computed for the transfer at the head of EP 0x02, and
    // whether it came after the pod had run dry.
    Clock::time_point headDue_{};
    bool headAfterDry_ = false;
};

}  // namespace veltra::sim
