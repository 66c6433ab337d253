// Loading the pod's 8051 programs, the hello wait, EEPROM access and the mode
// images: what the start functions of the other families use.
//
// The FX2's own loader takes vendor request 0xA0 (value = 8051 address) for
// memory writes, and writing 1 or 0 to the CPU control register 0xE600 holds
// the 8051 in reset or lets it run. Every transfer here records its outcome
// in LastControlStatus.
#pragma once

#include <cstdint>
#include <optional>

#include "firmware/firmware_images.h"

namespace veltra::usb {
class Device;
class Endpoint;
}  // namespace veltra::usb

namespace veltra::firmware {

inline constexpr uint8_t kLoaderRequest = 0xA0;
inline constexpr uint16_t kCpuControlRegister = 0xE600;
inline constexpr uint8_t kEepromRequest = 0xA2;
inline constexpr uint32_t kBlockSize = 512;
inline constexpr uint8_t kHelloByte = 0x55;

// The longest a start waits for the hello byte of the image it loaded. A
// running image answers within a few milliseconds; a pod that stays silent
// longer is taken as dead rather than waited for without end.
inline constexpr uint32_t kHelloWaitLimitMs = 3000;

// SetMode's two reads of the hello byte use this time-out (it stays set).
inline constexpr uint32_t kModeHelloTimeoutMs = 500;

// 1 held in reset / 0 released: a control write of one byte to 0xE600.
// True when the write succeeded.
bool resetCpu(usb::Device* dev, bool hold);

// Loads an image (built-in or the caller's) and lets it run: 1, or 0 when the
// reset write or the last block failed (the 8051 then stays held). Sends
// 8,192 bytes of the built-in EEPROM access image, 4,096 of any other.
int32_t downloadImage(usb::Device* dev, const uint8_t* image);
inline int32_t downloadImage(usb::Device* dev, ImageId id) {
    return downloadImage(dev, image(id));
}

// The hello wait that every start runs after its download: reads status
// bytes from EP1 IN of the pod object, 1 ms apart, until one is 0x55. Gives
// up after kHelloWaitLimitMs (each read is cut to the time that is left):
// false, and the start fails.
bool helloWait();

// EP1 IN of the pod object (status bytes, hello included); none without a pod.
usb::Endpoint* statusEndpoint();

// One synchronous byte from the status endpoint, with its time-out as it
// stands; -1 when there is no pod or the read failed.
int readStatusByte();

// The no-digital image's divider byte (kept in the built-in image).
void setNoDigitalRateDivider(uint8_t divider);

// The image that SetMode(flags) loads; none when flags bit 0 is set and
// bits 2-4 are 5, 6 or 7.
std::optional<ImageId> modeImageForFlags(int32_t flags);

}  // namespace veltra::firmware
