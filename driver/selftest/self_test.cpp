// TestKQPod: the pod self-test. It surveys the devices of the pod's class on
// the enumeration object alone (the pod object is never touched) and writes
// what it finds to the test log. It expects two devices with the self-test's
// ids, each with the sample endpoint on a high-speed port; every deviation is
// a "***TEST FAILED***" line. The outcome is only in the log.
#include <cstdint>

#include "link/pod_identity.h"
#include "link/pod_link.h"
#include "selftest/test_log.h"
#include "veltra.h"

namespace veltra::selftest {

namespace {

constexpr std::uint32_t kExpectedDevices = 2;
// A bulk endpoint's packets are 512 bytes on a high-speed port, 64 on full
// speed.
constexpr std::uint16_t kHighSpeedPacketAbove = 200;

bool isSelfTestDevice(const usb::Device& dev) {
    return dev.vendorId() == kPodVendorId && dev.productId() == kSelfTestProductId;
}

void surveySelfTestDevice(usb::Device& dev) {
    WriteTestLog("Found New FX2 with proper Vid and Pid");
    const std::uint32_t count = dev.endpointCount();
    WriteTestLog("Endpoint count = %d", static_cast<int>(count));
    if (count < 2) {
        WriteTestLog("Setting Alternate Interface");
        dev.selectAltSetting(1);
        WriteTestLog("Endpoint count is now = %d", static_cast<int>(dev.endpointCount()));
    }
    if (usb::Endpoint* ep = dev.endpoint(kSampleEndpoint)) {
        const int packet = ep->maxPacketSize();
        WriteTestLog("MaxPktSize = %d", packet);
        if (packet > kHighSpeedPacketAbove) {
            WriteTestLog("Found FX2 attached to High Speed Port");
        } else {
            WriteTestLog("Found FX2 attached to Full Speed Port");
            WriteTestLog("***TEST FAILED*** due to full speed port usage");
        }
    } else {
        WriteTestLog("No EP6 found in device");
        WriteTestLog("***TEST FAILED*** due to no EP6 found in device");
    }
    dev.selectAltSetting(0);
}

}  // namespace

}  // namespace veltra::selftest

using namespace veltra;
using namespace veltra::selftest;

extern "C" VELTRA_API int32_t TestKQPod(uint32_t*) {
    InitTestLog();
    WriteTestLog("TestKQPod()");
    usb::Device* dev = enumerationObject();
    const std::uint32_t n = dev ? dev->deviceCount() : 0;
    if (n == 0) {
        WriteTestLog("Found NO USB devices attached to the Cypress Driver.");
        WriteTestLog("***TEST FAILED*** due to no device detected");
        return 1;
    }
    WriteTestLog("Found %d USB devices attached to the Cypress Driver.", static_cast<int>(n));
    if (n != kExpectedDevices)
        WriteTestLog("***TEST FAILED*** due to incorrect number of devices using our driver");
    for (std::uint32_t i = 0; i < n; ++i) {
        WriteTestLog("Checking Device IDs");
        dev->open(static_cast<std::uint8_t>(i));
        WriteTestLog("VID = %04X  PID = %04X  DID = %04X", dev->vendorId(), dev->productId(),
                     dev->releaseNumber());
        if (isSelfTestDevice(*dev)) {
            surveySelfTestDevice(*dev);
        } else {
            WriteTestLog("Found New FX2 with WRONG Vid and Did");
            WriteTestLog("***TEST FAILED*** due to wrong VID or PID");
        }
        dev->close();
    }
    return 1;
}
