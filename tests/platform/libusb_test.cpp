// The libusb backend without a pod: what can be checked on a machine with no
// pod attached (and perhaps no USB at all).
#include <gtest/gtest.h>

#include "usb/libusb_bus.h"

namespace {

using veltra::usb::makeLibusbBus;

TEST(LibusbBus, NoMatchingDeviceMeansCountZeroAndAnOpenThatFailsCleanly) {
    auto bus = makeLibusbBus([](std::uint16_t, std::uint16_t) { return false; });
    auto dev = bus->makeDevice(true);
    EXPECT_EQ(dev->deviceCount(), 0u);
    EXPECT_FALSE(dev->isOpen());
    EXPECT_FALSE(dev->open(0));
    EXPECT_FALSE(dev->open(255));
    EXPECT_EQ(dev->endpointCount(), 0u);
    EXPECT_EQ(dev->altSetting(), 0);
    EXPECT_FALSE(dev->selectAltSetting(1));
    EXPECT_EQ(dev->endpoint(0), nullptr);
    EXPECT_EQ(dev->controlEndpoint(), nullptr);
    EXPECT_EQ(dev->vendorId(), 0);
    dev->close();
}

TEST(LibusbBus, EveryAttachedDeviceCanBeOpenedAndClosedWithoutHarm) {
    // Whatever this machine has (often nothing): open and close each device
    // without transferring anything; the ids come from its descriptor.
    auto bus = makeLibusbBus([](std::uint16_t, std::uint16_t) { return true; });
    auto a = bus->makeDevice(false);
    auto b = bus->makeDevice(false);
    const std::uint32_t n = a->deviceCount();
    EXPECT_LE(n, 255u);
    for (std::uint32_t i = 0; i < n; ++i) {
        a->open(static_cast<std::uint8_t>(i));
        b->open(static_cast<std::uint8_t>(i));
        EXPECT_EQ(a->vendorId(), b->vendorId());
        EXPECT_EQ(a->productId(), b->productId());
        a->close();
        b->close();
        EXPECT_EQ(a->endpointCount(), 0u);
    }
}

}  // namespace
