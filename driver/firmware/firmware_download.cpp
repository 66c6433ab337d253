#include "firmware/firmware_download.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <thread>

#include "link/pod_identity.h"
#include "link/pod_link.h"
#include "stream/activity.h"
#include "stream/worker_flags.h"
#include "usb/usb.h"
#include "veltra.h"

namespace veltra::firmware {

usb::Endpoint* statusEndpoint() {
    return USBDeviceDigital != nullptr ? USBDeviceDigital->endpoint(kStatusEndpoint) : nullptr;
}

int readStatusByte() {
    usb::Endpoint* ep = statusEndpoint();
    if (ep == nullptr) return -1;
    uint8_t b = 0;
    uint32_t len = 1;
    if (!ep->transfer(&b, len) || len != 1) return -1;
    return b;
}

namespace {

constexpr int32_t kControlOk = 1;
constexpr int32_t kControlFailed = 4;

// One control transfer on dev, with the low 16 bits of value and index.
bool control(usb::Device* dev, uint8_t direction, uint8_t request, uint32_t value, uint32_t index,
             uint8_t* data, uint32_t len) {
    return vendorControl(dev, direction, request, static_cast<uint16_t>(value),
                         static_cast<uint16_t>(index), data, len);
}

// The SetMode table: flags bits 0, 1 and 7 and F = bits 2-4.
struct ModeRow {
    int32_t mask;
    int32_t value;
    std::optional<ImageId> image;
};

constexpr int32_t F(int32_t f) {
    return f << 2;
}  // bits 2-4

constexpr ModeRow kModeTable[] = {
    {0x1F, 0x03 | F(0), ImageId::Mode1}, {0x1F, 0x03 | F(1), ImageId::Mode2},
    {0x1F, 0x03 | F(2), ImageId::Mode3}, {0x1F, 0x03 | F(3), ImageId::Mode4},
    {0x1F, 0x03 | F(4), ImageId::Mode5}, {0x1F, 0x01 | F(0), ImageId::Mode6},
    {0x1F, 0x01 | F(1), ImageId::Mode7}, {0x1F, 0x01 | F(2), ImageId::Mode8},
    {0x1F, 0x01 | F(3), ImageId::Mode9}, {0x1F, 0x01 | F(4), ImageId::Mode10},
    {0x01, 0x01, std::nullopt},  // bit 0 with F = 5, 6 or 7
    {0x81, 0x80, ImageId::Mode11},       {0x83, 0x02, ImageId::Mode12},
    {0x83, 0x00, ImageId::Mode13},
};

}  // namespace

bool resetCpu(usb::Device* dev, bool hold) {
    uint8_t b = hold ? 1 : 0;
    return control(dev, 0, kLoaderRequest, kCpuControlRegister, 0, &b, 1);
}

namespace {

// The built-in images that stream samples on EP 0x86 once started.
bool isSamplingImage(const uint8_t* img) {
    constexpr ImageId kSampling[] = {
        ImageId::Capture8, ImageId::Capture16, ImageId::NoDigital, ImageId::Analog1,
        ImageId::Analog2,  ImageId::Clock1,    ImageId::Clock4,    ImageId::Clock5,
        ImageId::Clock6,   ImageId::Clock7,    ImageId::Clock8,    ImageId::Clock9,
    };
    return std::any_of(std::begin(kSampling), std::end(kSampling),
                       [img](ImageId id) { return img == image(id); });
}

int32_t loadImage(usb::Device* dev, const uint8_t* img);

}  // namespace

int32_t downloadImage(usb::Device* dev, const uint8_t* img) {
    const int32_t loaded = loadImage(dev, img);
    if (dev != nullptr && dev == USBDeviceDigital)
        PodStreamsSamples.store(loaded == 1 && isSamplingImage(img));
    return loaded;
}

namespace {

int32_t loadImage(usb::Device* dev, const uint8_t* img) {
    if (img == nullptr) return 0;
    const std::size_t size =
        img == image(ImageId::EepromAccess) ? kEepromImageDownloadSize : kDownloadSize;
    if (!resetCpu(dev, true)) return 0;
    std::array<uint8_t, kBlockSize> block;
    for (std::size_t offset = 0; offset < size; offset += kBlockSize) {
        // The loader takes the block from a buffer of ours: the caller's image
        // may be read-only.
        std::copy_n(img + offset, kBlockSize, block.begin());
        control(dev, 0, kLoaderRequest, static_cast<uint32_t>(offset), 0, block.data(), kBlockSize);
    }
    // Only the last block decides, as the pod's loader acknowledges each.
    if (LastControlStatus != 1) return 0;
    return resetCpu(dev, false) ? 1 : 0;
}

}  // namespace

bool helloWait() {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kHelloWaitLimitMs);
    usb::Endpoint* ep = statusEndpoint();
    const uint32_t timeout = ep != nullptr ? ep->timeout() : 0;
    bool hello = false;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        if (ep != nullptr) ep->setTimeout(std::min<uint32_t>(timeout, static_cast<uint32_t>(left)));
        if (SingleCaptureStatus() == kHelloByte) {
            hello = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (ep != nullptr) ep->setTimeout(timeout);
    return hello;
}

void setNoDigitalRateDivider(uint8_t divider) {
    image(ImageId::NoDigital)[kRateDividerOffset] = divider;
}

std::optional<ImageId> modeImageForFlags(int32_t flags) {
    for (const ModeRow& row : kModeTable)
        if ((flags & row.mask) == row.value) return row.image;
    return std::nullopt;  // not reached: the last rows cover every bit 0 clear case
}

}  // namespace veltra::firmware

using namespace veltra;
using namespace veltra::firmware;

extern "C" {

VELTRA_API int32_t Reset8051(VeltraUSBDevice* dev, uint8_t hold) {
    return resetCpu(dev, hold != 0) ? kControlOk : kControlFailed;
}

VELTRA_API int32_t DownloadImage(VeltraUSBDevice* dev, uint8_t* image) {
    return downloadImage(dev, image);
}

VELTRA_API int32_t DownloadFile(VeltraUSBDevice* dev, const char* path) {
    if (path == nullptr) return 0;
    // What a caller's file does on the pod is not known.
    if (dev != nullptr && dev == USBDeviceDigital) PodStreamsSamples.store(false);
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return 0;
    // Past the end of the file the last block carries zeros.
    std::array<uint8_t, kDownloadSize> buf{};
    const std::size_t n = std::fread(buf.data(), 1, buf.size(), f);
    std::fclose(f);
    if (n == 0) return 0;  // nothing to send: not "sent"
    for (std::size_t offset = 0; offset < n; offset += kBlockSize)
        control(dev, 0, kLoaderRequest, static_cast<uint32_t>(offset), 0, buf.data() + offset,
                kBlockSize);
    return LastControlStatus == 1 ? 1 : 0;
}

VELTRA_API int32_t DownloadFirmware(VeltraUSBDevice* dev, const char* path) {
    if (Reset8051(dev, 1) != kControlOk) return 0;
    if (DownloadFile(dev, path) == 0) return 0;  // the 8051 stays held
    return Reset8051(dev, 0) == kControlOk ? 1 : 0;
}

VELTRA_API int32_t DownloadFirmwareDigital(const char* path) {
    // New firmware on the pod object ends whatever the old one was doing.
    ActivityGuard guard;
    if (!endRunningActivity()) return 0;
    return DownloadFirmware(USBDeviceDigital, path);
}

VELTRA_API int32_t VendorControlOut(VeltraUSBDevice* dev, uint32_t value, uint32_t index,
                                    uint32_t len, uint8_t* data) {
    return control(dev, 0, kEepromRequest, value, index, data, len) ? kControlOk : kControlFailed;
}

VELTRA_API int32_t VendorControlIn(VeltraUSBDevice* dev, uint32_t value, uint32_t index,
                                   uint32_t len, uint8_t* data) {
    return control(dev, 1, kEepromRequest, value, index, data, len) ? kControlOk : kControlFailed;
}

VELTRA_API int32_t WriteEEPROM(uint32_t addr, uint32_t len, uint8_t* data) {
    ActivityGuard guard;
    if (!endRunningActivity()) {
        // Nothing was transferred; callers learn it from the status word.
        LastControlStatus = 0;
        return 0;
    }
    downloadImage(USBDeviceDigital, ImageId::EepromAccess);
    VendorControlOut(USBDeviceDigital, addr, 0, len, data);
    return 0;
}

VELTRA_API int32_t ReadEEPROM(uint32_t addr, uint32_t len, uint8_t* data) {
    ActivityGuard guard;
    if (!endRunningActivity()) {
        // Nothing was transferred; callers learn it from the status word.
        LastControlStatus = 0;
        return 0;
    }
    downloadImage(USBDeviceDigital, ImageId::EepromAccess);
    VendorControlIn(USBDeviceDigital, addr, 0, len, data);
    return 0;
}

VELTRA_API int32_t SetMode(int32_t flags) {
    // A new alternate setting rebuilds the endpoints a reader may be using.
    ActivityGuard guard;
    if (!endRunningActivity()) return 0;
    if (USBDeviceDigital == nullptr) return 0;
    USBDeviceDigital->selectAltSetting(1);
    if (const auto id = modeImageForFlags(flags)) downloadImage(USBDeviceDigital, *id);
    usb::Endpoint* ep = statusEndpoint();
    if (ep != nullptr) ep->setTimeout(kModeHelloTimeoutMs);
    for (int i = 0; i < 2; ++i) {
        const int b = readStatusByte();
        LastSignalAddress = 0;
        if (b == kHelloByte) return 1;
    }
    return 0;
}

VELTRA_API int32_t SingleCaptureStatus(void) {
    gWorkerFlags.running.store(1);
    const int b = readStatusByte();
    return b < 0 ? 0 : b;  // a failed read gives 0, never the hello byte
}

}  // extern "C"
