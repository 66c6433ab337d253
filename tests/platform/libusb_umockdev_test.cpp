// The libusb backend and the real libusb library, driving the simulated pod
// through umockdev's emulated usbdevfs: what only this backend has (the
// kernel's answers, enumeration through sysfs, packet sizes by speed). The
// USB layer's contract itself runs on this backend as platform_usb_test_libusb.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <vector>

#include "umockdev_pod_bus.h"
#include "usb/libusb_bus.h"

namespace {

using veltra::test::UmockdevPodBus;
namespace usb = veltra::usb;
namespace sim = veltra::sim;

constexpr std::uint16_t kVendor = 0x1209;
constexpr std::uint16_t kProduct = 0x7E10;

sim::PodConfig podConfig(std::uint16_t release, std::uint16_t vendor = kVendor,
                         std::uint16_t product = kProduct) {
    sim::PodConfig c;
    c.vendorId = vendor;
    c.productId = product;
    c.releaseNumber = release;
    c.speed = 0;
    return c;
}

struct Slot {
    usb::Overlapped ov;
    usb::TransferContext* ctx = nullptr;
    std::vector<std::uint8_t> buf;
};

class LibusbOnUmockdev : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!UmockdevPodBus::available()) GTEST_SKIP() << "needs umockdev-wrapper";
        mock_ = std::make_unique<UmockdevPodBus>();
        pod_ = mock_->plug(podConfig(0x0123));
        bus_ = mock_->bus();
    }
    void TearDown() override {
        bus_.reset();
        if (mock_) {
            EXPECT_EQ(mock_->misuse(), "");
        }
        mock_.reset();
    }

    sim::SimPod& pod() { return *pod_; }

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

    std::unique_ptr<UmockdevPodBus> mock_;
    std::shared_ptr<sim::SimPod> pod_;
    std::shared_ptr<usb::Bus> bus_;
};

TEST_F(LibusbOnUmockdev, EnumeratesOpensAndClosesThePodWithItsIds) {
    auto dev = bus_->makeDevice(false);
    EXPECT_EQ(dev->deviceCount(), 1u);
    ASSERT_TRUE(dev->open(0));
    EXPECT_EQ(dev->vendorId(), kVendor);
    EXPECT_EQ(dev->productId(), kProduct);
    EXPECT_EQ(dev->releaseNumber(), 0x0123);
    EXPECT_EQ(dev->endpointCount(), 1u);  // setting 0: the control endpoint only
    EXPECT_FALSE(dev->open(1));
    dev->close();
    EXPECT_FALSE(dev->isOpen());
    ASSERT_TRUE(dev->open(0));  // reopen
    EXPECT_TRUE(dev->isOpen());
}

// Devices of the bus are those the filter takes (here: the vendor's), in the
// order of their ports, whatever order libusb keeps them in.
TEST_F(LibusbOnUmockdev, TwoPodsAndAnotherDeviceOfTheVendorInPortOrderOthersUnseen) {
    bus_.reset();
    mock_.reset();
    mock_ = std::make_unique<UmockdevPodBus>(
        [](std::uint16_t vendor, std::uint16_t) { return vendor == kVendor; });
    bus_ = mock_->bus();
    auto first = mock_->plug(podConfig(0x0101));
    mock_->plug(podConfig(0x0999, 0x04B5, 0x1004));  // another maker's device
    auto sibling = mock_->plug(podConfig(0x0303, kVendor, 0x7E11));
    auto second = mock_->plug(podConfig(0x0202));
    auto dev = bus_->makeDevice(false);
    ASSERT_EQ(dev->deviceCount(), 3u);
    const std::array<std::pair<std::uint16_t, std::uint16_t>, 3> expected{
        {{kProduct, 0x0101}, {0x7E11, 0x0303}, {kProduct, 0x0202}}};
    for (std::uint8_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(dev->open(i)) << int(i);
        EXPECT_EQ(dev->vendorId(), kVendor);
        EXPECT_EQ(dev->productId(), expected[i].first) << int(i);
        EXPECT_EQ(dev->releaseNumber(), expected[i].second) << int(i);
    }
    EXPECT_FALSE(dev->open(3));
    // Taking the first out moves the others up; a pod plugged in later comes
    // after them.
    mock_->unplug(first);
    mock_->plug(podConfig(0x0404));
    ASSERT_EQ(dev->deviceCount(), 3u);
    const std::array<std::uint16_t, 3> releases{0x0303, 0x0202, 0x0404};
    for (std::uint8_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(dev->open(i));
        EXPECT_EQ(dev->releaseNumber(), releases[i]) << int(i);
    }
}

// The device keeps its alternate setting while nobody has it open; the next
// program to open it finds it there (the device answers GET_INTERFACE).
TEST_F(LibusbOnUmockdev, ReopeningFindsTheSettingTheDeviceIsIn) {
    {
        auto dev = bus_->makeDevice(true);
        ASSERT_TRUE(dev->selectAltSetting(1));
    }
    EXPECT_EQ(pod().altSetting(), 1);
    auto dev = bus_->makeDevice(true);
    ASSERT_TRUE(dev->isOpen());
    EXPECT_EQ(dev->altSetting(), 1);
    EXPECT_NE(dev->endpoint(0x86), nullptr);
}

TEST_F(LibusbOnUmockdev, OpenFailsWhileAnotherProgramHoldsTheInterfaceButTheIdsAreRead) {
    mock_->holdInterfaceElsewhere(pod(), true);
    auto dev = bus_->makeDevice(false);
    EXPECT_FALSE(dev->open(0));
    EXPECT_FALSE(dev->isOpen());
    EXPECT_EQ(dev->productId(), kProduct);
    EXPECT_EQ(dev->endpointCount(), 0u);
    EXPECT_EQ(dev->controlEndpoint(), nullptr);
    mock_->holdInterfaceElsewhere(pod(), false);
    EXPECT_TRUE(dev->open(0));  // a failed open is not remembered
    EXPECT_TRUE(dev->selectAltSetting(1));
}

TEST_F(LibusbOnUmockdev, AlternateSettingsFollowTheDescriptorsAndReachThePod) {
    auto dev = bus_->makeDevice(true);
    ASSERT_TRUE(dev->isOpen());
    EXPECT_EQ(dev->altSetting(), 0);
    EXPECT_EQ(dev->endpoint(0x86), nullptr);
    ASSERT_TRUE(dev->selectAltSetting(1));
    EXPECT_EQ(pod().altSetting(), 1);
    EXPECT_EQ(dev->endpointCount(), 5u);
    for (std::uint8_t a : {0x01, 0x81, 0x02, 0x86}) {
        auto* ep = dev->endpoint(a);
        ASSERT_NE(ep, nullptr) << int(a);
        EXPECT_EQ(ep->maxPacketSize(), 512);
    }
    EXPECT_FALSE(dev->selectAltSetting(2));
    ASSERT_TRUE(dev->selectAltSetting(0));
    EXPECT_EQ(pod().altSetting(), 0);
}

TEST_F(LibusbOnUmockdev, FirmwareDownloadWritesThe8051MemoryAndReadsItBack) {
    auto dev = bus_->makeDevice(true);
    ASSERT_TRUE(dev->isOpen());
    std::uint8_t hold = 1;
    std::uint32_t len = 1;
    ASSERT_TRUE(loader(*dev, false, 0xE600, &hold, len));
    EXPECT_TRUE(pod().cpuHeld());
    std::vector<std::uint8_t> image(1000);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 3);
    for (std::size_t at = 0; at < image.size(); at += 256) {
        len = static_cast<std::uint32_t>(std::min<std::size_t>(256, image.size() - at));
        ASSERT_TRUE(
            loader(*dev, false, static_cast<std::uint16_t>(0x100 + at), image.data() + at, len));
        EXPECT_EQ(len, std::min<std::size_t>(256, image.size() - at));
    }
    EXPECT_EQ(pod().memory(0x100, image.size()), image);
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

// Streaming at each port speed: the endpoints' packet size follows the
// descriptors, and thousands of sequence-numbered blocks arrive whole and in
// order with 32 URBs in the kernel at once.
struct SpeedCase {
    const char* name;
    std::uint16_t packetSize;
};

class LibusbStreaming : public LibusbOnUmockdev, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(LibusbStreaming, SequenceNumberedBlocksArriveWholeAndInOrderWith32TransfersInFlight) {
    constexpr std::uint32_t kBlocks = 3000;
    constexpr std::uint32_t kBlockBytes = 4096;
    constexpr std::size_t kInFlight = 32;
    sim::PodConfig config = podConfig(0x0200);
    config.maxPacketSize = GetParam().packetSize;
    auto streamer = mock_->plug(config);
    // Declared before the device: the device aborts what is still pending
    // (on a failed assertion) while the records are there.
    std::vector<Slot> slots(kInFlight);
    auto dev = bus_->makeDevice(false);
    ASSERT_TRUE(dev->open(1));
    ASSERT_TRUE(dev->selectAltSetting(1));
    auto* ep = dev->endpoint(0x86);
    ASSERT_NE(ep, nullptr);
    EXPECT_EQ(ep->maxPacketSize(), GetParam().packetSize);
    EXPECT_EQ(dev->controlEndpoint()->maxPacketSize(), 64);

    std::uint32_t queued = 0;
    for (auto& s : slots) {
        s.buf.resize(kBlockBytes);
        s.ctx = ep->beginTransfer(s.buf.data(), kBlockBytes, s.ov);
        ++queued;
    }
    // Only now the pod has something to send: all 32 are in the kernel.
    auto block = [&](std::uint32_t n) {
        std::vector<std::uint8_t> b(kBlockBytes);
        for (std::uint32_t i = 0; i < kBlockBytes; ++i)
            b[i] = static_cast<std::uint8_t>(n * 31 + i);
        std::memcpy(b.data(), &n, sizeof n);
        return b;
    };
    for (std::uint32_t n = 0; n < kBlocks; ++n) streamer->pushSampleReply(block(n));
    for (std::uint32_t n = 0; n < kBlocks; ++n) {
        Slot& s = slots[n % kInFlight];
        ASSERT_TRUE(ep->waitForTransfer(s.ov, 5000)) << "block " << n;
        std::uint32_t len = 0;
        ASSERT_TRUE(ep->finishTransfer(s.buf.data(), len, s.ov, s.ctx)) << "block " << n;
        s.ctx = nullptr;
        ASSERT_EQ(len, kBlockBytes) << "block " << n;
        ASSERT_TRUE(s.buf == block(n)) << "block " << n;
        if (queued < kBlocks) {
            s.ctx = ep->beginTransfer(s.buf.data(), kBlockBytes, s.ov);
            ++queued;
        }
    }
    EXPECT_EQ(mock_->maxUrbsInFlight(*streamer), kInFlight);
    EXPECT_EQ(mock_->urbsInFlight(*streamer), 0u);
}

INSTANTIATE_TEST_SUITE_P(Speeds, LibusbStreaming,
                         ::testing::Values(SpeedCase{"highSpeed", 512}, SpeedCase{"fullSpeed", 64}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(LibusbOnUmockdev, AbortWithTransfersPendingCompletesEveryOne) {
    // Declared before the device: the device aborts what is still pending
    // (on a failed assertion) while the records are there.
    std::vector<Slot> slots(8);
    auto dev = bus_->makeDevice(true);
    ASSERT_TRUE(dev->selectAltSetting(1));
    auto* ep = dev->endpoint(0x86);
    ASSERT_NE(ep, nullptr);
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
    EXPECT_EQ(mock_->urbsInFlight(pod()), 0u);
    // The endpoint is usable again afterwards.
    std::vector<std::uint8_t> block(512, 0x5A);
    pod().pushSampleReply(block);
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
    EXPECT_EQ(mock_->urbsInFlight(pod()), 0u);
    pod().pushSampleReply(std::vector<std::uint8_t>(512, 0x3C));
    len = 512;
    ASSERT_TRUE(ep->transfer(got.data(), len));
    EXPECT_EQ(got, std::vector<std::uint8_t>(512, 0x3C));
}

TEST_F(LibusbOnUmockdev, UnplugWhileStreamingFailsEveryPendingTransferAndMarksTheDeviceGone) {
    // Declared before the device: the device aborts what is still pending
    // (on a failed assertion) while the records are there.
    std::vector<Slot> slots(32);
    auto dev = bus_->makeDevice(true);
    ASSERT_TRUE(dev->selectAltSetting(1));
    auto* ep = dev->endpoint(0x86);
    ASSERT_NE(ep, nullptr);
    for (std::uint32_t n = 0; n < 4; ++n)
        pod().pushSampleReply(std::vector<std::uint8_t>(512, 0x11));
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
    mock_->unplug(pod_);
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

namespace {

// The kernel's side notices memory handed back in too early: the check that
// every test on this backend makes when it ends.
TEST_F(LibusbOnUmockdev, TheKernelSideSeesABufferHandedInWhileAnInUrbUsesIt) {
    bus_.reset();
    mock_.reset();  // one testbed at a time
    {
        UmockdevPodBus mock;
        auto pod = mock.plug(podConfig(0x0123));
        std::vector<std::uint8_t> buf(512);
        usb::Overlapped first;
        usb::Overlapped second;
        auto dev = mock.bus()->makeDevice(true);
        ASSERT_TRUE(dev->selectAltSetting(1));
        auto* ep = dev->endpoint(0x86);
        auto* a = ep->beginTransfer(buf.data(), 512, first);
        auto* b = ep->beginTransfer(buf.data() + 256, 256, second);
        EXPECT_NE(mock.misuse().find("IN URB in flight"), std::string::npos) << mock.misuse();
        std::uint32_t len = 0;
        ep->finishTransfer(buf.data(), len, first, a);
        ep->finishTransfer(buf.data(), len, second, b);
    }
}

}  // namespace
