// What the built-in pod images do in the simulated pod.
//
// recogniseImage() (pod_behaviour.h) matches the 8051 memory against the
// driver's built-in images and returns one of these; memory that holds no
// built-in image (a caller's own file) runs nothing, so that pod answers no
// hello byte. Each behaviour does on the endpoints what its 8051 program does
// (driver/firmware/pod.c):
//   - every image: the hello byte 0x55 on EP1 IN first; after it (but for
//     the generator images) the status reads alternate between a status
//     byte (bit 0 sampling or generating, bit 1 gaps since the start) and the
//     gap count;
//   - capture, clock-mode and no-digital images: GO {0x01, divider} starts
//     the sample stream at 48 MHz / (divider + 1), 8 or 16 channels; the
//     no-digital image starts at once and takes its divider from its byte
//     0x19F; STOP {0x00, 0x01} stops. The capture and no-digital images
//     also report the gaps that the pod's configuration asks for
//     (capture_behaviour.h). The clock-mode images have no external
//     clock here: they stream at the rate that GO names;
//   - generator images: sim/pod/generator_behaviour.h;
//   - the EEPROM access image: vendor request 0xA2, value = EEPROM address,
//     reads and writes the pod's EEPROM (SimPod::eeprom);
//   - analog images: the hello byte and the status reads only;
//   - mode images: those and the signal registers (signal_registers.h).
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "firmware/firmware_images.h"
#include "sim/pod/pod_behaviour.h"

namespace veltra::sim {

class ImageBehaviour : public PodBehaviour {
  public:
    explicit ImageBehaviour(firmware::ImageId image) : image_(image) {}

    firmware::ImageId image() const { return image_; }
    std::string_view name() const override { return firmware::imageName(image_); }

    void onStart(SimPod& pod) override;
    bool onStatusRead(SimPod& pod, std::vector<std::uint8_t>& packet) override;

    // The count that the status reads report: how often the pod's FIFO
    // overflowed. Tests set it to play a pod that loses samples.
    void setGapCount(std::uint8_t n) { gaps_ = n; }
    std::uint8_t gapCount() const { return gaps_; }
    bool active() const { return active_; }

  protected:
    // Bit 0 while sampling or generating, bit 1 after gaps since the start.
    std::uint8_t statusByte() const;

    bool active_ = false;  // sampling or generating

  private:
    firmware::ImageId image_;
    std::uint8_t gaps_ = 0;
    bool countNext_ = false;
};

class SamplingBehaviour : public ImageBehaviour {
  public:
    using ImageBehaviour::ImageBehaviour;
    void onStart(SimPod& pod) override;
    void onBulkOut(SimPod& pod, std::uint8_t address, const std::uint8_t* data,
                   std::uint32_t len) override;

  protected:
    // Starts the sample stream at 48 MHz / (divider + 1), with no gaps yet:
    // on GO, and for the no-digital image at its own start.
    virtual void start(SimPod& pod, std::uint8_t divider);

  private:
    std::uint8_t ownDivider_ = 1;  // the no-digital image's byte 0x19F
};

class EepromBehaviour : public ImageBehaviour {
  public:
    using ImageBehaviour::ImageBehaviour;
    bool onControl(SimPod& pod, const usb::ControlSetup& setup, std::uint8_t* data,
                   std::uint32_t& len) override;
};

// The behaviour of a built-in image, whatever is in the pod's memory.
std::unique_ptr<ImageBehaviour> makeImageBehaviour(firmware::ImageId image);

}  // namespace veltra::sim
