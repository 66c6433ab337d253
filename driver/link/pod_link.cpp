// Finding, opening and closing the pod, and the raw transfers.
#include "link/pod_link.h"

#include <memory>

#include "link/channel_maps.h"
#include "link/pod_bus.h"
#include "link/pod_identity.h"
#include "link/transfer_queue.h"
#include "stream/activity.h"
#include "veltra.h"

namespace veltra {

PodLinkDevices gPodLink;
// Set by vendorControl to 1 on success and to 0 on failure, including a transfer that was never
// attempted; reloadPodLink clears it.
std::uint32_t LastControlStatus = 0;
std::uint32_t LastSignalAddress = 0;
std::atomic<bool> PodStreamsSamples{false};

namespace {

// Raw bulk calls accept only endpoint numbers 1, 2, 4, 6 and 8; BulkIn adds the IN direction bit
// itself, while BulkOut passes the number unchanged.
bool isRawEndpointNumber(std::uint8_t ep) {
    return ep == 1 || ep == 2 || ep == 4 || ep == 6 || ep == 8;
}

bool rawBulk(usb::Device* dev, std::uint8_t address, std::uint32_t len, std::uint8_t* buf) {
    usb::Endpoint* endpoint = dev->endpoint(address);
    if (!endpoint) return false;
    endpoint->setTimeout(kRawBulkTimeoutMs);
    // moved starts at the requested length; the count the transfer reports back is not read, so
    // only the endpoint's success result reaches the caller.
    std::uint32_t moved = len;
    return endpoint->transfer(buf, moved);
}

// The enumeration object survives here; only reloadPodLink drops it.
void deletePodObjects() {
    gPodLink.analog.reset();
    gPodLink.digital.reset();
}

}  // namespace

bool isPod(const usb::Device& dev) {
    return dev.vendorId() == kPodVendorId && dev.productId() == kPodProductId;
}

bool vendorControl(usb::Device* dev, std::uint8_t direction, std::uint8_t request,
                   std::uint16_t value, std::uint16_t index, std::uint8_t* buf, std::uint32_t len) {
    usb::ControlEndpoint* ep = dev ? dev->controlEndpoint() : nullptr;
    // The setup stage carries the length in 16 bits, and a data stage needs
    // a buffer: a transfer that cannot be made as asked is not made at all.
    const bool dataStageFits = len <= 0xFFFF && (buf != nullptr || len == 0);
    bool ok = false;
    if (ep && dataStageFits) {
        ep->setup.target = 0;
        ep->setup.requestType = 2;
        ep->setup.direction = direction;
        ep->setup.request = request;
        ep->setup.value = value;
        ep->setup.index = index;
        // For an OUT request, buf is sent; for an IN request, it receives up to len bytes.
        std::uint32_t moved = len;
        ok = ep->transfer(buf, moved);
    }
    LastControlStatus = ok ? 1 : 0;
    return ok;
}

// Made on first use on whatever bus podBus returns then, and reused by each later enumeration
// until reloadPodLink resets it.
usb::Device* enumerationObject() {
    if (!gPodLink.enumeration) gPodLink.enumeration = link::podBus()->makeDevice(true);
    return gPodLink.enumeration.get();
}

void reloadPodLink(std::shared_ptr<usb::Bus> bus) {
    // Device objects are dropped before the bus is swapped, so the next use makes them on the new
    // bus. The channel tables go back to zero until InitializeKQExtractor or InitializeKQPod runs
    // again.
    deletePodObjects();
    gPodLink.enumeration.reset();
    link::setPodBus(std::move(bus));
    gChannelMaps = ChannelMaps{};
    DigitalTransferQueue.fill(0);
    AnalogTransferQueue.fill(0);
    LastControlStatus = 0;
    LastSignalAddress = 0;
    PodStreamsSamples.store(false);
}

}  // namespace veltra

using namespace veltra;

extern "C" {

// A null ids only counts pods; otherwise ids needs room for one release number per pod found. Each
// index is opened and closed again.
VELTRA_API int32_t EnumerateKQPods(uint32_t* ids) {
    usb::Device* dev = enumerationObject();
    const std::uint32_t n = dev->deviceCount();
    int32_t count = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        dev->open(static_cast<std::uint8_t>(i));
        if (isPod(*dev)) {
            if (ids) ids[count] = dev->releaseNumber();
            ++count;
        }
        dev->close();
    }
    return count;
}

// The pod argument is ignored, and the first device by index that is a pod stays open. If no
// device matches, the result is 0.
VELTRA_API int32_t OpenKQPod(uint32_t) {
    // Reopening closes the device under a running reader: end it first.
    ActivityGuard guard;
    if (!endRunningActivity()) return 0;
    if (!gPodLink.digital) gPodLink.digital = link::podBus()->makeDevice(true);
    const std::uint32_t n = USBDeviceDigital->deviceCount();
    for (std::uint32_t i = 0; i < n; ++i) {
        USBDeviceDigital->open(static_cast<std::uint8_t>(i));
        if (isPod(*USBDeviceDigital)) return 1;
    }
    return 0;
}

VELTRA_API int32_t ClosePod(void) {
    ActivityGuard guard;
    // A reader stuck in the platform past the stop's bound still uses the
    // pod object: it is kept rather than freed under it.
    if (!endRunningActivity()) return 1;
    deletePodObjects();
    return 1;
}

VELTRA_API int32_t StillThere(void) {
    // Without a digital object the result is 900; otherwise it is the count the object reports,
    // whether or not a pod is among those devices.
    if (!USBDeviceDigital) return 900;
    return static_cast<int32_t>(USBDeviceDigital->deviceCount());
}

VELTRA_API int32_t InitializeKQExtractor(uint32_t pod, uint32_t) {
    ActivityGuard guard;
    if (!endRunningActivity()) return 0;
    buildChannelMaps();
    if (!OpenKQPod(pod)) return 0;
    // Alt setting 1 is selected only when fewer than two endpoints are reported; both queues are
    // then zero-filled.
    if (USBDeviceDigital->endpointCount() < 2) USBDeviceDigital->selectAltSetting(1);
    DigitalTransferQueue.fill(0);
    AnalogTransferQueue.fill(0);
    return 1;
}

VELTRA_API int32_t InitializeKQPod(uint32_t pod) {
    ActivityGuard guard;
    if (!endRunningActivity()) return 0;
    buildChannelMaps();
    if (!OpenKQPod(pod)) return 0;
    // Unlike InitializeKQExtractor, this forces alt setting 0 on both devices and fills the queues
    // with 0x69 instead of zero.
    USBDeviceDigital->selectAltSetting(0);
    if (USBDeviceAnalog) USBDeviceAnalog->selectAltSetting(0);
    DigitalTransferQueue.fill(0x69);
    AnalogTransferQueue.fill(0x69);
    return 1;
}

VELTRA_API int32_t BulkOut(uint8_t ep, uint32_t len, uint8_t* buf) {
    if (!USBDeviceDigital) return 0;
    // The switch to alt setting 1 happens before the endpoint check, so a rejected endpoint number
    // still changes the setting.
    if (USBDeviceDigital->altSetting() == 0) USBDeviceDigital->selectAltSetting(1);
    if (!isRawEndpointNumber(ep)) return 0;
    return rawBulk(USBDeviceDigital, ep, len, buf) ? 1 : 0;
}

VELTRA_API int32_t BulkIn(VeltraUSBDevice* dev, uint8_t ep, uint32_t len, uint8_t* buf) {
    if (!isRawEndpointNumber(ep) || !dev) return 0;
    // With the IN bit added, ep 6 addresses EP6 IN, the sample endpoint.
    return rawBulk(dev, static_cast<std::uint8_t>(usb::kDirectionIn | ep), len, buf) ? 1 : 0;
}

VELTRA_API int32_t ControlOut(uint8_t req, uint32_t index, uint32_t value, uint32_t len,
                              uint8_t* buf) {
    // The casts keep only the low 16 bits; for example, a value of 0x12345 is sent as 0x2345.
    return vendorControl(USBDeviceDigital, 0, req, static_cast<std::uint16_t>(value),
                         static_cast<std::uint16_t>(index), buf, len)
               ? 1
               : 0;
}

VELTRA_API int32_t ControlIn(VeltraUSBDevice* dev, uint8_t req, uint32_t index, uint32_t value,
                             uint32_t len, uint8_t* buf) {
    return vendorControl(dev, 1, req, static_cast<std::uint16_t>(value),
                         static_cast<std::uint16_t>(index), buf, len)
               ? 1
               : 0;
}

VELTRA_API VeltraUSBDevice* CreateUSBDevice(void) {
    // The caller owns the returned object and must free it with DeleteUSBDevice.
    return link::podBus()->makeDevice(true).release();
}

VELTRA_API void DeleteUSBDevice(VeltraUSBDevice* dev) {
    delete dev;
}

}  // extern "C"
