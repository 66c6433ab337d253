// The pod's built-in 8051 programs, as the driver downloads them.
//
// The images are built from driver/firmware/pod.c by SDCC and embedded by a
// generated source file (library veltra_firmware_images, linked into the
// driver and into the simulated pod, which recognises them). The order of
// ImageId is the order of the build's image list
// (driver/firmware/firmware.cmake), which the generated file checks at
// compile time. Everything else here is inline, so that the simulated pod
// needs nothing of the driver but the data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
// content unique.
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

inline uint8_t* image(ImageId id) {
    return gImages[static_cast<std::size_t>(id)];
}

inline std::size_t downloadSize(ImageId id) {
    return id == ImageId::EepromAccess ? kEepromImageDownloadSize : kDownloadSize;
}

inline const char* imageName(ImageId id) {
    static constexpr std::array<const char*, kImageCount> names = {
        "capture image 8",    "capture image 16",   "no-digital image",    "analog image 1",
        "analog image 2",     "clock-mode image 1", "clock-mode image 4",  "clock-mode image 5",
        "clock-mode image 6", "clock-mode image 7", "clock-mode image 8",  "clock-mode image 9",
        "generator image 8",  "generator image 16", "EEPROM access image", "mode image M1",
        "mode image M2",      "mode image M3",      "mode image M4",       "mode image M5",
        "mode image M6",      "mode image M7",      "mode image M8",       "mode image M9",
        "mode image M10",     "mode image M11",     "mode image M12",      "mode image M13",
    };
    const auto i = static_cast<std::size_t>(id);
    return i < names.size() ? names[i] : "unknown image";
}

// The image that a streaming start loads for an external clock mode; none
// for the other modes (2 samples on the pod's own clock, with the capture
// images).
inline std::optional<ImageId> clockModeImage(uint32_t mode) {
    struct Row {
        uint32_t mode;
        ImageId image;
    };
    static constexpr Row rows[] = {
        {1, ImageId::Clock1}, {4, ImageId::Clock4}, {5, ImageId::Clock5}, {6, ImageId::Clock6},
        {7, ImageId::Clock7}, {8, ImageId::Clock8}, {9, ImageId::Clock9},
    };
    for (const Row& r : rows)
        if (r.mode == mode) return r.image;
    return std::nullopt;
}

// Mode image Mn for n = 1 to 13.
inline std::optional<ImageId> modeImage(int n) {
    if (n < 1 || n > 13) return std::nullopt;
    return static_cast<ImageId>(static_cast<int>(ImageId::Mode1) + n - 1);
}

// The built-in image whose downloaded part `memory` holds (memory: at least
// `size` bytes of 8051 memory from address 0), if any. The no-digital image
// matches whatever its divider byte holds.
inline std::optional<ImageId> identifyImage(const uint8_t* memory, std::size_t size) {
    if (memory == nullptr) return std::nullopt;
    // The EEPROM access image first: its first half may equal no other image,
    // but it is the only one that also fixes the second half.
    for (std::size_t k = kImageCount; k-- > 0;) {
        const auto id = static_cast<ImageId>(k);
        const std::size_t n = downloadSize(id);
        if (size < n) continue;
        const uint8_t* img = gImages[k];
        if (id == ImageId::NoDigital) {
            if (std::memcmp(memory, img, kRateDividerOffset) == 0 &&
                std::memcmp(memory + kRateDividerOffset + 1, img + kRateDividerOffset + 1,
                            n - kRateDividerOffset - 1) == 0)
                return id;
        } else if (std::memcmp(memory, img, n) == 0) {
            return id;
        }
    }
    return std::nullopt;
}

}  // namespace veltra::firmware
