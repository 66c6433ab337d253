/*
 * Implements the behaviour the built-in images share and picks one behaviour for each image id.
 * ImageBehaviour pushes the hello byte at start, then answers status reads alternately with the
 * status byte and the gap count. SamplingBehaviour adds GO and STOP, which drive the pod's sample
 * stream, and EepromBehaviour serves the EEPROM vendor request. makeImageBehaviour maps an id to
 * its class; recogniseImage first identifies the image in the 8051 memory.
 */
#include "sim/pod/image_behaviours.h"

#include <algorithm>

#include "sim/pod/capture_behaviour.h"
#include "sim/pod/generator_behaviour.h"
#include "sim/pod/image_commands.h"
#include "sim/pod/signal_registers.h"
#include "sim/pod/sim_pod.h"

namespace veltra::sim {

namespace {

using namespace image_commands;

constexpr std::uint8_t kHello = 0x55;
constexpr std::uint8_t kEepromRequest = 0xA2;

// Capture16 streams 16 channels and every other image 8.
unsigned channelsOf(firmware::ImageId id) {
    return id == firmware::ImageId::Capture16 ? 16 : 8;
}

}  // namespace

void ImageBehaviour::onStart(SimPod& pod) {
    pod.pushStatus({kHello});
}

bool ImageBehaviour::onStatusRead(SimPod& pod, std::vector<std::uint8_t>& packet) {
    (void)pod;
    // Reads alternate: the first gives the status byte, the next the gap count, and so on. The
    // toggle is not reset by a start or a GO, so the pairing carries on across streams.
    packet = {countNext_ ? gaps_ : statusByte()};
    countNext_ = !countNext_;
    return true;
}

std::uint8_t ImageBehaviour::statusByte() const {
    // For example, active with 3 gaps gives 0x03, and idle with no gaps gives 0x00.
    return static_cast<std::uint8_t>((active_ ? kStatusActive : 0) | (gaps_ ? kStatusGaps : 0));
}

void SamplingBehaviour::onStart(SimPod& pod) {
    ImageBehaviour::onStart(pod);
    if (image() == firmware::ImageId::NoDigital) {
        // It runs without a GO, at the divider the host wrote into it.
        ownDivider_ = pod.memory(firmware::kRateDividerOffset, 1).at(0);
        start(pod, ownDivider_);
    }
}

void SamplingBehaviour::start(SimPod& pod, std::uint8_t divider) {
    active_ = true;
    setGapCount(0);
    // Adding 1.0 keeps the division in floating point: divider 0 gives 48 MHz and divider 47 gives
    // 1 MHz. The gap count is cleared first, so the status reports only this stream's losses.
    pod.startSampling(kInterfaceClockHz / (divider + 1.0), channelsOf(image()));
}

void SamplingBehaviour::onBulkOut(SimPod& pod, std::uint8_t address, const std::uint8_t* data,
                                  std::uint32_t len) {
    if (address != kCommandEndpoint) return;
    // GO must be exactly 2 bytes; the no-digital image ignores its divider byte.
    if (len == 2 && data[0] == kCmdGo) {
        const bool own = image() == firmware::ImageId::NoDigital;
        start(pod, own ? ownDivider_ : data[1]);
    } else if (isStop(data, len)) {
        active_ = false;
        pod.stopSampling();
    }
}

bool EepromBehaviour::onControl(SimPod& pod, const usb::ControlSetup& setup, std::uint8_t* data,
                                std::uint32_t& len) {
    // Only a vendor request (requestType 2) with request 0xA2 is served; any other returns false
    // and stalls. setup.value is the EEPROM address, and direction 1 reads into data while any
    // other direction writes from it.
    if (setup.requestType != 2 || setup.request != kEepromRequest) return false;
    if (setup.direction == 1)
        pod.readEeprom(setup.value, data, len);
    else
        pod.writeEeprom(setup.value, data, len);
    return true;
}

std::unique_ptr<ImageBehaviour> makeImageBehaviour(firmware::ImageId image) {
    using firmware::ImageId;
    switch (image) {
        case ImageId::Capture8:
        case ImageId::Capture16:
        case ImageId::NoDigital:
            // CaptureBehaviour adds the configured gap count to the sampling start.
            return std::make_unique<CaptureBehaviour>(image);
        case ImageId::Clock1:
        case ImageId::Clock4:
        case ImageId::Clock5:
        case ImageId::Clock6:
        case ImageId::Clock7:
        case ImageId::Clock8:
        case ImageId::Clock9:
            return std::make_unique<SamplingBehaviour>(image);
        case ImageId::Generator8:
        case ImageId::Generator16:
            return std::make_unique<GeneratorBehaviour>(image);
        case ImageId::EepromAccess:
            return std::make_unique<EepromBehaviour>(image);
        case ImageId::Mode1:
        case ImageId::Mode2:
        case ImageId::Mode3:
        case ImageId::Mode4:
        case ImageId::Mode5:
        case ImageId::Mode6:
        case ImageId::Mode7:
        case ImageId::Mode8:
        case ImageId::Mode9:
        case ImageId::Mode10:
        case ImageId::Mode11:
        case ImageId::Mode12:
        case ImageId::Mode13:
            return std::make_unique<SignalRegisterBehaviour>(image);
        // Any image not listed gets a plain ImageBehaviour: the hello byte and the status reads
        // only.
        default:
            return std::make_unique<ImageBehaviour>(image);
    }
}

std::unique_ptr<PodBehaviour> recogniseImage(const std::uint8_t* memory, std::size_t size) {
    const auto id = firmware::identifyImage(memory, size);
    // An unknown image yields nullptr, and the pod then runs no behaviour.
    if (!id) return nullptr;
    return makeImageBehaviour(*id);
}

}  // namespace veltra::sim
