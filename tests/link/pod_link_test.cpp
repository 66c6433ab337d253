// Finding, opening and preparing the pod and the raw transfers, on simulated
// pods: built once on the simulated bus and once through libusb with the
// pods behind umockdev, so the firmware downloads and the rest go through
// either backend.
#include "link/pod_link.h"

#include <gtest/gtest.h>

#include <vector>

#include "driver_pod_bus.h"
#include "link/channel_maps.h"
#include "link/pod_identity.h"
#include "link/transfer_queue.h"
#include "veltra.h"

namespace {

using namespace veltra;
using sim::Fault;
using sim::PodConfig;
using sim::SimPod;

// Starts from the driver's default pod and overrides product and release; with the default product
// the device counts as a pod, and its release becomes the id EnumerateKQPods reports, e.g. 0x1234
// gives 0x00001234.
PodConfig podConfig(std::uint16_t release, std::uint16_t product = kPodProductId) {
    PodConfig c = test::driverPodConfig(0);
    c.productId = product;
    c.releaseNumber = release;
    return c;
}

// A different vendor and product, so enumeration passes it over, yet StillThere still counts it
// once a pod is open.
PodConfig otherDevice() {
    PodConfig c = podConfig(0x0777);
    c.vendorId = 0x04B5;
    c.productId = 0x1004;
    return c;
}

// Each test starts from the library as just loaded, on a bus holding only the devices it plugs;
// the whole fixture is skipped when the pod backend cannot be used.
class PodLink : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto why = test::testPodBackendMissing(); !why.empty()) GTEST_SKIP() << why;
        load();
    }
    // Releases the bus after every test so the next test's renew starts from nothing plugged.
    void TearDown() override { testBus.release(); }

    // The library as just loaded, on a bus with these devices.
    void load(std::vector<PodConfig> devices = {}) {
        // Cleared before renewing so the handles match only the new bus; pods[i] is the i-th
        // device plugged, which the tests index directly.
        pods.clear();
        testBus.renew();
        for (auto& d : devices) pods.push_back(testBus.plug(d));
    }

    // The bus the driver sees: either the simulated bus or libusb over umockdev, chosen by
    // DriverPodBus.
    test::DriverPodBus testBus;
    // Shared handles to the plugged simulated pods, for reading their logs and injecting faults.
    std::vector<std::shared_ptr<SimPod>> pods;
};

// Only the two devices with the pod's vendor and product count; index 0 passed to OpenKQPod picks
// the first of them in plug order, release 0x0101.
TEST_F(PodLink, PodsAmongOtherDevicesCountInDeviceOrderAndTheFirstOpens) {
    // Another maker's device, and another device of the pod's maker.
    load({podConfig(0x0101), otherDevice(), podConfig(0x0303, kSelfTestProductId),
          podConfig(0x0202)});
    std::uint32_t ids[255];
    // A sentinel fill shows that entries past the returned count, here ids[2], are left untouched.
    std::fill(std::begin(ids), std::end(ids), 0xDEADBEEFu);
    EXPECT_EQ(EnumerateKQPods(ids), 2);
    EXPECT_EQ(ids[0], 0x0101u);
    EXPECT_EQ(ids[1], 0x0202u);
    EXPECT_EQ(ids[2], 0xDEADBEEFu);

    EXPECT_EQ(OpenKQPod(0), 1);
    ASSERT_NE(USBDeviceDigital, nullptr);
    EXPECT_EQ(USBDeviceDigital->releaseNumber(), 0x0101);
    // The enumeration object leaves the pod object alone.
    EXPECT_EQ(EnumerateKQPods(ids), 2);
    // The second enumeration neither closes nor replaces the pod that is already open.
    EXPECT_TRUE(USBDeviceDigital->isOpen());
    EXPECT_EQ(USBDeviceDigital->releaseNumber(), 0x0101);
}

TEST_F(PodLink, PodIdIsTheReleaseNumberZeroExtended) {
    load({podConfig(0x1234)});
    std::uint32_t ids[255];
    std::fill(std::begin(ids), std::end(ids), 0xFFFFFFFFu);
    ASSERT_EQ(EnumerateKQPods(ids), 1);
    EXPECT_EQ(ids[0], 0x00001234u);
}

// 900 means nothing has been opened yet; after the open all three devices count, and unplugging
// pods[2] (the second other device) leaves 2.
TEST_F(PodLink, StillThereIs900BeforeTheFirstOpenThenCountsEveryDevice) {
    load({otherDevice(), podConfig(1), otherDevice()});
    EXPECT_EQ(StillThere(), 900);
    EXPECT_EQ(OpenKQPod(0), 1);
    EXPECT_EQ(StillThere(), 3);
    testBus.unplug(pods[2]);
    EXPECT_EQ(StillThere(), 2);
}

// ClosePod deletes the object and clears USBDeviceDigital, StillThere goes back to 900, and a
// second ClosePod with nothing open still returns 1.
TEST_F(PodLink, ClosePodThenOpenFindsThePodAgainOnANewObject) {
    load({podConfig(0x0042)});
    ASSERT_EQ(OpenKQPod(0), 1);
    ASSERT_EQ(ClosePod(), 1);
    EXPECT_EQ(USBDeviceDigital, nullptr);
    EXPECT_EQ(StillThere(), 900);
    ASSERT_EQ(OpenKQPod(0), 1);
    ASSERT_NE(USBDeviceDigital, nullptr);
    EXPECT_EQ(USBDeviceDigital->releaseNumber(), 0x0042);
    EXPECT_EQ(ClosePod(), 1);
    EXPECT_EQ(ClosePod(), 1);  // nothing left to delete
}

// SetUp's load() plugged nothing, so every entry point returns 0 and the ids array keeps its 7s.
TEST_F(PodLink, NoDeviceMeansNoPodAnywhere) {
    std::uint32_t ids[4] = {7, 7, 7, 7};
    EXPECT_EQ(EnumerateKQPods(ids), 0);
    EXPECT_EQ(ids[0], 7u);
    EXPECT_EQ(OpenKQPod(0), 0);
    EXPECT_EQ(StillThere(), 0);
    EXPECT_EQ(InitializeKQExtractor(0, 6), 0);
    EXPECT_EQ(InitializeKQPod(0), 0);
}

// LastControlStatus is preset to 1 so the test can see a failed ControlOut clear it; the empty
// logs prove nothing reached the pod.
TEST_F(PodLink, RawTransfersBeforeAnyOpenFailInsteadOfReachingAMissingObject) {
    load({podConfig(1)});
    std::uint8_t b[2] = {0x01, 0x05};
    EXPECT_EQ(BulkOut(1, 2, b), 0);
    LastControlStatus = 1;
    EXPECT_EQ(ControlOut(0xA0, 0, 0xE600, 1, b), 0);
    EXPECT_EQ(LastControlStatus, 0u);
    EXPECT_TRUE(pods[0]->controlLog().empty());
    EXPECT_TRUE(pods[0]->commandLog().empty());
}

// With no pod on the bus, the last device examined (the self-test product, plugged last) stays
// open as USBDeviceDigital; EnumerateKQPods also takes a null array.
TEST_F(PodLink, WithoutAPodTheLastDeviceExaminedStaysOpen) {
    load({otherDevice(), podConfig(1, kSelfTestProductId)});
    EXPECT_EQ(EnumerateKQPods(nullptr), 0);
    EXPECT_EQ(OpenKQPod(0), 0);
    ASSERT_NE(USBDeviceDigital, nullptr);
    EXPECT_TRUE(USBDeviceDigital->isOpen());
    EXPECT_EQ(USBDeviceDigital->productId(), kSelfTestProductId);
    // Raw transfers then reach that device.
    std::uint8_t cmd[2] = {0x01, 0x05};
    EXPECT_EQ(BulkOut(1, 2, cmd), 1);
    EXPECT_EQ(pods[1]->commandLog().size(), 1u);
}

// Tables are reset and buffers filled with 0x33 first, so the checks see InitializeKQExtractor
// rebuild the maps, pick alternate setting 1 with its five endpoints and zero every buffer up to
// the last index checked.
TEST_F(PodLink, InitializeKQExtractorBuildsTablesSelectsSettingOneAndClearsBuffers) {
    load({podConfig(1)});
    gChannelMaps = ChannelMaps{};
    DigitalTransferQueue.fill(0x33);
    AnalogTransferQueue.fill(0x33);
    ASSERT_EQ(InitializeKQExtractor(0, 2), 1);
    EXPECT_EQ(gChannelMaps.low[0x10], 0x01);
    EXPECT_EQ(USBDeviceDigital->altSetting(), 1);
    EXPECT_EQ(USBDeviceDigital->endpointCount(), 5u);
    EXPECT_EQ(DigitalTransferQueue.buffers[0][0], 0);
    EXPECT_EQ(DigitalTransferQueue.buffers[31][65535], 0);
    EXPECT_EQ(AnalogTransferQueue.buffers[17][100], 0);
}

// Run after InitializeKQExtractor: InitializeKQPod returns to setting 0 with one endpoint and
// fills the buffers with 0x69, and the channel maps built before stay in place.
TEST_F(PodLink, InitializeKQPodSelectsSettingZeroAndFillsBuffersWith0x69) {
    load({podConfig(1)});
    ASSERT_EQ(InitializeKQExtractor(0, 2), 1);
    ASSERT_EQ(InitializeKQPod(0), 1);
    EXPECT_EQ(USBDeviceDigital->altSetting(), 0);
    EXPECT_EQ(USBDeviceDigital->endpointCount(), 1u);
    EXPECT_EQ(DigitalTransferQueue.buffers[0][0], 0x69);
    EXPECT_EQ(DigitalTransferQueue.buffers[31][65535], 0x69);
    EXPECT_EQ(AnalogTransferQueue.buffers[5][5], 0x69);
    EXPECT_EQ(gChannelMaps.inverseLow[0x01], 0x10u);
}

// The maps are built and a buffer filled before load(), so the zeros checked afterwards come from
// reloading the library, as do the cleared control status and signal address.
TEST_F(PodLink, ChannelTablesAndBuffersAreZeroAtLoad) {
    buildChannelMaps();
    DigitalTransferQueue.fill(0x69);
    load();
    EXPECT_EQ(gChannelMaps.low[0xFF], 0);
    EXPECT_EQ(gChannelMaps.inverseHigh[0xFF], 0u);
    EXPECT_EQ(DigitalTransferQueue.buffers[3][3], 0);
    EXPECT_EQ(LastControlStatus, 0u);
    EXPECT_EQ(LastSignalAddress, 0u);
}

// BulkOut's endpoint numbers: only 1, 2, 4, 6 and 8 name OUT endpoints, and
// only those of the current setting can be reached.
struct BulkOutCase {
    // The raw endpoint number given to BulkOut.
    std::uint8_t ep;
    // BulkOut's expected return: 1 when sent, 0 when refused.
    int result;
};

// Names each case in gtest's output by its endpoint.
void PrintTo(const BulkOutCase& c, std::ostream* os) {
    *os << "ep" << int(c.ep);
}

class PodLinkBulkOut : public PodLink, public ::testing::WithParamInterface<BulkOutCase> {};

// Endpoint 3 is refused even though setting 1 lists 0x03, since only 1, 2, 4, 6 and 8 name OUT
// endpoints; IN numbers such as 0x81 and numbers the setting lacks fail too.
TEST_P(PodLinkBulkOut, SendsOnlyToAnExistingOutEndpoint) {
    PodConfig c = podConfig(1);
    // Setting 1 gets extra OUT endpoints 4, 6 and 8 so every allowed number is reachable in this
    // test.
    c.altSettings[1] = {0x01, 0x81, 0x02, 0x86, 0x04, 0x06, 0x08, 0x03};
    load({c});
    ASSERT_EQ(InitializeKQPod(0), 1);  // setting 0: BulkOut selects 1 itself
    std::uint8_t data[3] = {0xA1, 0xB2, 0xC3};
    EXPECT_EQ(BulkOut(GetParam().ep, 3, data), GetParam().result);
    EXPECT_EQ(USBDeviceDigital->altSetting(), 1);
    // Endpoint 1 carries commands into the command log and endpoint 2 feeds the sink, so each case
    // touches at most one of them.
    EXPECT_EQ(pods[0]->commandLog().size(), GetParam().ep == 1 ? 1u : 0u);
    EXPECT_EQ(pods[0]->sinkBytes().size(), GetParam().ep == 2 ? 3u : 0u);
    if (GetParam().result) {
        // A successful send leaves a 1,000 ms timeout on the endpoint used.
        EXPECT_EQ(USBDeviceDigital->endpoint(GetParam().ep)->timeout(), 1000u);
    }
}

INSTANTIATE_TEST_SUITE_P(Endpoints, PodLinkBulkOut,
                         ::testing::Values(BulkOutCase{1, 1}, BulkOutCase{2, 1}, BulkOutCase{4, 1},
                                           BulkOutCase{6, 1}, BulkOutCase{8, 1}, BulkOutCase{3, 0},
                                           BulkOutCase{0, 0}, BulkOutCase{5, 0},
                                           BulkOutCase{0x81, 0}, BulkOutCase{9, 0}));

// Only OpenKQPod has run, so endpoint 2 is reachable in the current setting and endpoint 4 is not.
TEST_F(PodLink, BulkOutFailsOnAnEndpointTheSettingLacks) {
    load({podConfig(1)});
    ASSERT_EQ(OpenKQPod(0), 1);
    std::uint8_t b = 0;
    EXPECT_EQ(BulkOut(4, 1, &b), 0);
    EXPECT_EQ(BulkOut(2, 1, &b), 1);
}

TEST_F(PodLink, BulkOutReportsAFailedTransfer) {
    load({podConfig(1)});
    ASSERT_EQ(OpenKQPod(0), 1);
    // The fault fails the next transfer on endpoint 0x01 only; the repeat of the same command
    // succeeds.
    pods[0]->injectFault(Fault::fail(0x01));
    std::uint8_t stop[2] = {0x00, 0x01};
    EXPECT_EQ(BulkOut(1, 2, stop), 0);
    EXPECT_EQ(BulkOut(1, 2, stop), 1);
}

// The arguments go request, index, value, length, data: 0xE600 lands in the setup's value and 0 in
// its index.
TEST_F(PodLink, ControlOutTakesIndexBeforeValue) {
    load({podConfig(1)});
    ASSERT_EQ(OpenKQPod(0), 1);
    std::uint8_t hold = 1;
    ASSERT_EQ(ControlOut(0xA0, 0, 0xE600, 1, &hold), 1);
    EXPECT_EQ(LastControlStatus, 1u);
    const auto log = pods[0]->controlLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].setup.request, 0xA0);
    EXPECT_EQ(log[0].setup.value, 0xE600);
    EXPECT_EQ(log[0].setup.index, 0);
    EXPECT_EQ(log[0].setup.bmRequestType(), 0x40);  // vendor, device, host to device
    EXPECT_EQ(log[0].data, std::vector<std::uint8_t>{1});
    // Writing 1 to 0xE600 leaves the simulated pod's CPU held.
    EXPECT_TRUE(pods[0]->cpuHeld());
    // Only the low 16 bits of value and index go out.
    std::uint8_t b = 0x5A;
    // 0x10002 as index keeps 0x0002 and 0x30100 as value keeps 0x0100; the higher bits are
    // dropped.
    ASSERT_EQ(ControlOut(0xA0, 0x10002, 0x30100, 1, &b), 1);
    EXPECT_EQ(pods[0]->controlLog()[1].setup.value, 0x0100);
    EXPECT_EQ(pods[0]->controlLog()[1].setup.index, 0x0002);
}

// LastControlStatus mirrors each ControlOut result: 0 after the injected failure, 1 after the next
// call succeeds.
TEST_F(PodLink, ControlOutFailureIsKeptAsLastControlStatus) {
    load({podConfig(1)});
    ASSERT_EQ(OpenKQPod(0), 1);
    pods[0]->injectFault(Fault::failControl());
    std::uint8_t b = 0;
    EXPECT_EQ(ControlOut(0xA0, 0, 0x0000, 1, &b), 0);
    EXPECT_EQ(LastControlStatus, 0u);
    EXPECT_EQ(ControlOut(0xA0, 0, 0x0000, 1, &b), 1);
    EXPECT_EQ(LastControlStatus, 1u);
}

// Control transfers whose data stage cannot be made: the length does not fit
// the setup stage's 16 bits, or there is no buffer for the bytes. Refused
// before anything reaches the pod, in either direction.
struct RefusedControlCase {
    // The case's name in the test's output.
    const char* name;
    // The data stage length; 0x10000 and above cannot fit the setup's 16 bits.
    std::uint32_t len;
    // Whether a buffer is passed or nullptr.
    bool withBuffer;
};

void PrintTo(const RefusedControlCase& c, std::ostream* os) {
    *os << c.name;
}

class PodLinkRefusedControl : public PodLink,
                              public ::testing::WithParamInterface<RefusedControlCase> {};

// The buffer has 0x10001 bytes so that no case reads past it, and LastControlStatus is preset to 1
// before each call so its clearing is visible.
TEST_P(PodLinkRefusedControl, FailsAndSendsNothing) {
    load({podConfig(1)});
    ASSERT_EQ(OpenKQPod(0), 1);
    std::vector<std::uint8_t> buf(0x10001, 0x5A);
    std::uint8_t* data = GetParam().withBuffer ? buf.data() : nullptr;
    LastControlStatus = 1;
    EXPECT_EQ(ControlOut(0xA0, 0, 0x0100, GetParam().len, data), 0);
    EXPECT_EQ(LastControlStatus, 0u);
    LastControlStatus = 1;
    EXPECT_EQ(ControlIn(USBDeviceDigital, 0xA0, 0, 0x0100, GetParam().len, data), 0);
    EXPECT_EQ(LastControlStatus, 0u);
    EXPECT_TRUE(pods[0]->controlLog().empty());
    // A request without a data stage needs no buffer.
    EXPECT_EQ(ControlOut(0xA0, 0, 0x0100, 0, nullptr), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, PodLinkRefusedControl,
                         ::testing::Values(RefusedControlCase{"noBuffer", 4, false},
                                           RefusedControlCase{"longerThanTheSetupCarries", 0x10000,
                                                              true},
                                           RefusedControlCase{"longerAndNoBuffer", 0x10001, false}),
                         [](const auto& p) { return std::string(p.param.name); });

// ControlIn reads back through a separate object from CreateUSBDevice the four bytes ControlOut
// wrote at 0x0100, with request type 0xC0 (vendor, device, device to host).
TEST_F(PodLink, ControlInAndBulkInWorkOnTheCallersOwnObject) {
    load({podConfig(1)});
    ASSERT_EQ(OpenKQPod(0), 1);
    std::uint8_t image[4] = {0x02, 0x01, 0x23, 0xAA};
    ASSERT_EQ(ControlOut(0xA0, 0, 0x0100, 4, image), 1);

    VeltraUSBDevice* mine = CreateUSBDevice();
    ASSERT_NE(mine, nullptr);
    std::uint8_t back[4] = {};
    ASSERT_EQ(ControlIn(mine, 0xA0, 0, 0x0100, 4, back), 1);
    EXPECT_EQ(std::vector<std::uint8_t>(back, back + 4),
              std::vector<std::uint8_t>(image, image + 4));
    EXPECT_EQ(pods[0]->controlLog().back().setup.bmRequestType(), 0xC0);

    // BulkIn leaves the setting as it is: in setting 0 there is no 0x81.
    ASSERT_EQ(mine->altSetting(), 0);
    std::uint8_t status = 0;
    EXPECT_EQ(BulkIn(mine, 1, 1, &status), 0);
    ASSERT_TRUE(mine->selectAltSetting(1));
    pods[0]->pushStatus({0x55});
    EXPECT_EQ(BulkIn(mine, 1, 1, &status), 1);
    EXPECT_EQ(status, 0x55);
    EXPECT_EQ(mine->endpoint(0x81)->timeout(), 1000u);
    // Endpoint 3 has no IN endpoint and a null object is refused, both returning 0.
    EXPECT_EQ(BulkIn(mine, 3, 1, &status), 0);
    EXPECT_EQ(BulkIn(nullptr, 1, 1, &status), 0);
    DeleteUSBDevice(mine);
}

// InitializeKQExtractor selects setting 1 so 0x81 exists, but no status is pushed, so BulkIn
// returns 0 once its timeout runs out.
TEST_F(PodLink, BulkInGivesUpAfterItsTimeOut) {
    load({podConfig(1)});
    ASSERT_EQ(InitializeKQExtractor(0, 1), 1);
    std::uint8_t status = 0;
    EXPECT_EQ(BulkIn(USBDeviceDigital, 1, 1, &status), 0);  // nothing offered within 1,000 ms
}

}  // namespace
