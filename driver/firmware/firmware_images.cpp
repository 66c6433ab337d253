/*
 * Maps clock modes and mode numbers to built-in image ids, names images, and finds which built-in
 * image a buffer matches by comparing it with each gImages entry in ImageId order, so the first
 * match wins.
 */
#include "firmware/firmware_images.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace veltra::firmware {

namespace {

// Indexed by ImageId value, so the order must follow the enum.
constexpr std::array<const char*, kImageCount> kNames = {
  "capture image 8",   "capture image 16", "no-digital image", "analog image 1",
  "analog image 2",    "clock-mode image 1", "clock-mode image 4",
  "clock-mode image 5", "clock-mode image 6", "clock-mode image 7",
  "clock-mode image 8", "clock-mode image 9", "generator image 8",
  "generator image 16", "EEPROM access image", "mode image M1", "mode image M2",
  "mode image M3", "mode image M4", "mode image M5", "mode image M6",
  "mode image M7", "mode image M8", "mode image M9", "mode image M10",
  "mode image M11", "mode image M12", "mode image M13",
};

struct ClockModeImage {
  uint32_t mode;
  ImageId image;
};

// Only modes 1 and 4 to 9 have an image; any other mode gives none.
constexpr ClockModeImage kClockModeImages[] = {
  {1, ImageId::Clock1}, {4, ImageId::Clock4}, {5, ImageId::Clock5},
  {6, ImageId::Clock6}, {7, ImageId::Clock7}, {8, ImageId::Clock8},
  {9, ImageId::Clock9},
};

} // namespace

std::optional<ImageId> clockModeImage(uint32_t mode)
{
  for (const auto& row : kClockModeImages)
    if (row.mode == mode)
      return row.image;
  return std::nullopt;
}

std::optional<ImageId> modeImage(int n)
{
  if (n < 1 || n > 13)
    return std::nullopt;
  // Relies on Mode1 to Mode13 being consecutive: n = 3 gives Mode1 + 2, which is Mode3.
  return static_cast<ImageId>(static_cast<int>(ImageId::Mode1) + n - 1);
}

std::optional<ImageId> identifyImage(const uint8_t* bytes, std::size_t size)
{
  if (bytes == nullptr)
    return std::nullopt;
  // A longer buffer is compared only over its first 8192 bytes.
  size = std::min(size, kImageSize);
  for (std::size_t i = 0; i < kImageCount; ++i) {
    const auto id = static_cast<ImageId>(i);
    // The no-digital image's divider byte is the host's to change.
    const bool divider = id == ImageId::NoDigital && size > kRateDividerOffset;
    if (!divider) {
      if (std::memcmp(bytes, gImages[i], size) == 0)
        return id;
      continue;
    }
    // With size 4096, bytes 0 to 0x19E and 0x1A0 to 4095 are compared; the divider byte is
    // skipped.
    if (std::memcmp(bytes, gImages[i], kRateDividerOffset) == 0 &&
        std::memcmp(bytes + kRateDividerOffset + 1, gImages[i] + kRateDividerOffset + 1,
                    size - kRateDividerOffset - 1) == 0)
      return id;
  }
  return std::nullopt;
}

const char* imageName(ImageId id)
{
  const auto i = static_cast<std::size_t>(id);
  return i < kNames.size() ? kNames[i] : "unknown image";
}

} // namespace veltra::firmware
