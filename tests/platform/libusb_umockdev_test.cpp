// The libusb backend and the real libusb library, driving the simulated pod
// through umockdev's emulated usbdevfs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <vector>

#include "umockdev_pod.h"
#include "usb/libusb_bus.h"

namespace {

using veltra::test::UmockdevPod;
namespace usb = veltra::usb;

class LibusbOnUmockdev : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!UmockdevPod::available()) GTEST_SKIP() << "needs umockdev-wrapper";
        mock_ = std::make_unique<UmockdevPod>(UmockdevPod::config(0x0123));
        bus_ = usb::makeLibusbBus([](std::uint16_t v, std::uint16_t p) {
            return v == veltra::test::kPodVendor && p == veltra::test::kPodProduct;
        });
    }
    void TearDown() override {
        bus_.reset();
        mock_.reset();
    }

    // A control transfer of the 8051 loader (request 0xA0) at address.
    static bool loader(usb::Device& dev, bool read, std::uint16_t address, std::uint8_t* data,
                       std::uint32_t& len) {
        auto* c = dev.controlEndpoint();
        c->setup = usb::ControlSetup{};
        c->setup.direction = read ? 1 : 0;
        c->setup.request = 0xA0;
        c->setup.value = address;
        return c->transfer(data, len);
    }

    std::unique_ptr<UmockdevPod> mock_;
    std::shared_ptr<usb::Bus> bus_;
};

TEST_F(LibusbOnUmockdev, EnumeratesOpensAndClosesThePodWithItsIds) {
    auto dev = bus_->makeDevice(false);
    EXPECT_EQ(dev->deviceCount(), 1u);
    ASSERT_TRUE(dev->open(0));
    EXPECT_EQ(dev->vendorId(), veltra::test::kPodVendor);
    EXPECT_EQ(dev->productId(), veltra::test::kPodProduct);
    EXPECT_EQ(dev->releaseNumber(), 0x0123);
    EXPECT_EQ(dev->endpointCount(), 1u);  // setting 0: the control endpoint only
    EXPECT_FALSE(dev->open(1));
    dev->close();
    EXPECT_FALSE(dev->isOpen());
    ASSERT_TRUE(dev->open(0));  // reopen
    EXPECT_TRUE(dev->isOpen());
}

TEST_F(LibusbOnUmockdev, OpenFailsWhileAnotherProgramHoldsTheInterfaceButTheIdsAreRead) {
    mock_->holdInterfaceElsewhere(true);
    auto dev = bus_->makeDevice(false);
    EXPECT_FALSE(dev->open(0));
    EXPECT_FALSE(dev->isOpen());
    EXPECT_EQ(dev->productId(), veltra::test::kPodProduct);
    EXPECT_EQ(dev->endpointCount(), 0u);
    EXPECT_EQ(dev->controlEndpoint(), nullptr);
    mock_->holdInterfaceElsewhere(false);
    EXPECT_TRUE(dev->open(0));  // a failed open is not remembered
    EXPECT_TRUE(dev->selectAltSetting(1));
}

TEST_F(LibusbOnUmockdev, AlternateSettingsFollowTheDescriptorsAndReachThePod) {
    auto dev = bus_->makeDevice(true);
    ASSERT_TRUE(dev->isOpen());
    EXPECT_EQ(dev->altSetting(), 0);
    EXPECT_EQ(dev->endpoint(0x86), nullptr);
    ASSERT_TRUE(dev->selectAltSetting(1));
    EXPECT_EQ(mock_->pod().altSetting(), 1);
    EXPECT_EQ(dev->endpointCount(), 5u);
    for (std::uint8_t a : {0x01, 0x81, 0x02, 0x86}) {
        auto* ep = dev->endpoint(a);
        ASSERT_NE(ep, nullptr) << int(a);
        EXPECT_EQ(ep->maxPacketSize(), 512);
    }
    EXPECT_FALSE(dev->selectAltSetting(2));
    ASSERT_TRUE(dev->selectAltSetting(0));
    EXPECT_EQ(mock_->pod().altSetting(), 0);
}

TEST_F(LibusbOnUmockdev, FirmwareDownloadWritesThe8051MemoryAndReadsItBack) {
    auto dev = bus_->makeDevice(true);
    ASSERT_TRUE(dev->isOpen());
    std::uint8_t hold = 1;
    std::uint32_t len = 1;
    ASSERT_TRUE(loader(*dev, false, 0xE600, &hold, len));
    EXPECT_TRUE(mock_->pod().cpuHeld());
    std::vector<std::uint8_t> image(1000);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 3);
    for (std::size_t at = 0; at < image.size(); at += 256) {
        len = static_cast<std::uint32_t>(std::min<std::size_t>(256, image.size() - at));
        ASSERT_TRUE(
            loader(*dev, false, static_cast<std::uint16_t>(0x100 + at), image.data() + at, len));
        EXPECT_EQ(len, std::min<std::size_t>(256, image.size() - at));
    }
    EXPECT_EQ(mock_->pod().memory(0x100, image.size()), image);
    std::array<std::uint8_t, 64> back{};
    len = back.size();
    ASSERT_TRUE(loader(*dev, true, 0x100 + 64, back.data(), len));
    EXPECT_EQ(len, back.size());
    EXPECT_TRUE(std::equal(back.begin(), back.end(), image.begin() + 64));
}

TEST_F(LibusbOnUmockdev, AStalledControlRequestFails) {
    auto dev = bus_->makeDevice(true);
    ASSERT_TRUE(dev->isOpen());
    auto* c = dev->controlEndpoint();
    c->setup = usb::ControlSetup{};
    c->setup.request = 0xB2;  // no image runs: the pod stalls every other request
    std::uint8_t b = 0;
    std::uint32_t len = 1;
    EXPECT_FALSE(c->transfer(&b, len));
}

struct Slot {
    usb::Overlapped ov;
    usb::TransferContext* ctx = nullptr;
    std::vector<std::uint8_t> buf;
};

TEST_F(LibusbOnUmockdev, StreamsSequenceNumberedBlocksWith32TransfersInFlight) {
    constexpr std::uint32_t kBlocks = 400;
    constexpr std::uint32_t kBlockBytes = 4096;
    constexpr std::size_t kInFlight = 32;
    for (std::uint32_t n = 0; n < kBlocks; ++n) {
        std::vector<std::uint8_t> block(kBlockBytes);
        for (std::uint32_t i = 0; i < kBlockBytes; ++i)
            block[i] = static_cast<std::uint8_t>(n * 31 + i);
        std::memcpy(block.data(), &n, sizeof n);
        mock_->pod().pushSampleReply(std::move(block));
    }
    auto dev = bus_->makeDevice(true);
    ASSERT_TRUE(dev->selectAltSetting(1));
    auto* ep = dev->endpoint(0x86);
    ASSERT_NE(ep, nullptr);
    std::vector<Slot> slots(kInFlight);
    std::uint32_t queued = 0;
    for (auto& s : slots) {
        s.buf.resize(kBlockBytes);
        s.ctx = ep->beginTransfer(s.buf.data(), kBlockBytes, s.ov);
        ++queued;
    }
    for (std::uint32_t n = 0; n < kBlocks; ++n) {
        Slot& s = slots[n % kInFlight];
        ASSERT_TRUE(ep->waitForTransfer(s.ov, 5000)) << "block " << n;
        std::uint32_t len = 0;
        ASSERT_TRUE(ep->finishTransfer(s.buf.data(), len, s.ov, s.ctx)) << "block " << n;
        s.ctx = nullptr;
        ASSERT_EQ(len, kBlockBytes);
        std::uint32_t seq = 0;
        std::memcpy(&seq, s.buf.data(), sizeof seq);
        ASSERT_EQ(seq, n);
        for (std::uint32_t i = sizeof seq; i < kBlockBytes; ++i)
            ASSERT_EQ(s.buf[i], static_cast<std::uint8_t>(n * 31 + i))
                << "block " << n << " byte " << i;
        if (queued < kBlocks) {
            s.ctx = ep->beginTransfer(s.buf.data(), kBlockBytes, s.ov);
            ++queued;
        }
    }
    EXPECT_EQ(mock_->maxUrbsInFlight(), kInFlight);
}

TEST_F(LibusbOnUmockdev, AbortWithTransfersPendingCompletesEveryOne) {
    auto dev = bus_->makeDevice(true);
    ASSERT_TRUE(dev->selectAltSetting(1));
    auto* ep = dev->endpoint(0x86);
    ASSERT_NE(ep, nullptr);
    std::vector<Slot> slots(8);
    for (auto& s : slots) {
        s.buf.resize(512);
        s.ctx = ep->beginTransfer(s.buf.data(), 512, s.ov);
    }
    // Nothing to send: every transfer stays pending until aborted.
    ep->abort();
    for (auto& s : slots) {
        EXPECT_TRUE(s.ov.completed.load());
        EXPECT_TRUE(ep->waitForTransfer(s.ov, 0));
        std::uint32_t len = 1;
        EXPECT_FALSE(ep->finishTransfer(s.buf.data(), len, s.ov, s.ctx));
        EXPECT_EQ(len, 0u);
    }
    EXPECT_EQ(mock_->urbsInFlight(), 0u);
    // The endpoint is usable again afterwards.
    std::vector<std::uint8_t> block(512, 0x5A);
    mock_->pod().pushSampleReply(block);
    std::vector<std::uint8_t> got(512);
    std::uint32_t len = 512;
    ASSERT_TRUE(ep->transfer(got.data(), len));
    EXPECT_EQ(got, block);
}

TEST_F(LibusbOnUmockdev, ASyncTransferThatOutlastsItsTimeoutIsCancelledAndTheEndpointStaysUsable) {
    auto dev = bus_->makeDevice(true);
    ASSERT_TRUE(dev->selectAltSetting(1));
    auto* ep = dev->endpoint(0x86);
    ASSERT_NE(ep, nullptr);
    ep->setTimeout(100);
    std::vector<std::uint8_t> got(512);
    std::uint32_t len = 512;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ep->transfer(got.data(), len));  // the pod has nothing to send
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(mock_->urbsInFlight(), 0u);
    mock_->pod().pushSampleReply(std::vector<std::uint8_t>(512, 0x3C));
    len = 512;
    ASSERT_TRUE(ep->transfer(got.data(), len));
    EXPECT_EQ(got, std::vector<std::uint8_t>(512, 0x3C));
}

TEST_F(LibusbOnUmockdev, UnplugWhileStreamingFailsEveryPendingTransferAndMarksTheDeviceGone) {
    auto dev = bus_->makeDevice(true);
    ASSERT_TRUE(dev->selectAltSetting(1));
    auto* ep = dev->endpoint(0x86);
    ASSERT_NE(ep, nullptr);
    std::vector<Slot> slots(32);
    for (std::uint32_t n = 0; n < 4; ++n)
        mock_->pod().pushSampleReply(std::vector<std::uint8_t>(512, 0x11));
    for (auto& s : slots) {
        s.buf.resize(512);
        s.ctx = ep->beginTransfer(s.buf.data(), 512, s.ov);
    }
    for (std::size_t n = 0; n < 4; ++n) {
        std::uint32_t len = 0;
        ASSERT_TRUE(ep->waitForTransfer(slots[n].ov, 5000));
        EXPECT_TRUE(ep->finishTransfer(slots[n].buf.data(), len, slots[n].ov, slots[n].ctx));
        slots[n].ctx = nullptr;
    }
    mock_->unplug();
    for (std::size_t n = 4; n < slots.size(); ++n) {
        ASSERT_TRUE(ep->waitForTransfer(slots[n].ov, 5000)) << n;
        std::uint32_t len = 0;
        EXPECT_FALSE(ep->finishTransfer(slots[n].buf.data(), len, slots[n].ov, slots[n].ctx));
    }
    EXPECT_TRUE(ep->deviceGone());
    usb::Overlapped ov;
    std::vector<std::uint8_t> buf(512);
    auto* ctx = ep->beginTransfer(buf.data(), 512, ov);
    EXPECT_TRUE(ep->waitForTransfer(ov, 1000));  // fails at once
    std::uint32_t len = 0;
    EXPECT_FALSE(ep->finishTransfer(buf.data(), len, ov, ctx));
    dev->close();
    EXPECT_FALSE(dev->isOpen());
}

}  // namespace
