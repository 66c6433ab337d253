// The pod's built-in 8051 programs, as the driver downloads them.
//
// The images are built from driver/firmware/pod.c by SDCC and embedded by a
// generated source file; the order of ImageId is the order of the build's
// image list (driver/firmware/firmware.cmake), which the generated file
// checks at compile time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace veltra::firmware {

inline constexpr std::size_t kImageSize = 8192;

// How much of an image a download sends: the whole of the EEPROM access
// image, the first half of every other one.
inline constexpr std::size_t kDownloadSize = 4096;
inline constexpr std::size_t kEepromImageDownloadSize = 8192;

// The no-digital image reads its rate divider from this byte, which the
// driver writes before it downloads the image.
inline constexpr std::size_t kRateDividerOffset = 0x19F;

// Bytes 3 to 6 of every image: 'V', kind, variant, 0. They make each image's
// content unique and let the simulated pod tell which one it was given.
inline constexpr std::size_t kImageTagOffset = 3;

enum class ImageId : int {
  Capture8,
  Capture16,
  NoDigital,
  Analog1,
  Analog2,
  Clock1,
  Clock4,
  Clock5,
  Clock6,
  Clock7,
  Clock8,
  Clock9,
  Generator8,
  Generator16,
  EepromAccess,
  Mode1,
  Mode2,
  Mode3,
  Mode4,
  Mode5,
  Mode6,
  Mode7,
  Mode8,
  Mode9,
  Mode10,
  Mode11,
  Mode12,
  Mode13,
};

inline constexpr std::size_t kImageCount = static_cast<std::size_t>(ImageId::Mode13) + 1;

// Writable: the no-digital image keeps the divider last written into it.
extern uint8_t gImages[kImageCount][kImageSize];

inline uint8_t* image(ImageId id) { return gImages[static_cast<std::size_t>(id)]; }

// The images that a streaming start loads for an external clock mode; none for
// the modes that have no image of their own (2 samples on the pod's own clock,
// with the capture images).
std::optional<ImageId> clockModeImage(uint32_t mode);

// Mode image Mn for n = 1 to 13.
std::optional<ImageId> modeImage(int n);

// The built-in image whose first `size` bytes equal `bytes`, if any.
std::optional<ImageId> identifyImage(const uint8_t* bytes, std::size_t size);

const char* imageName(ImageId id);

} // namespace veltra::firmware
