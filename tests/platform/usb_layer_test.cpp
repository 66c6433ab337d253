// The USB layer's promises (completion order, abort, waits, time-outs, short
// completions, faults, alternate settings), kept by each backend: built once
// on the simulated bus and once through libusb with the pod behind umockdev.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>

#include "sim/sequence_stimulus.h"
#include "test_pod_bus.h"
#include "usb/usb.h"
#include "wait_for.h"

namespace {

using namespace std::chrono_literals;
using veltra::sim::Fault;
using veltra::sim::PodConfig;
using veltra::sim::SequenceStimulus;
using veltra::sim::SimPod;
using veltra::test::TestPodBus;
using veltra::usb::Device;
using veltra::usb::Endpoint;
using veltra::usb::Overlapped;
using veltra::usb::TransferContext;

constexpr std::uint32_t kBlock = 4096;

PodConfig sequencePod(double speed = 0) {
    PodConfig c;
    c.vendorId = 0x1111;
    c.productId = 0x2222;
    c.releaseNumber = 0x0305;
    c.speed = speed;
    c.samples = [](const veltra::sim::StimulusParams&) {
        return std::make_unique<SequenceStimulus>();
    };
    return c;
}

class UsbLayer : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto why = veltra::test::testPodBackendMissing(); !why.empty()) GTEST_SKIP() << why;
        openPod(sequencePod());
    }

    void TearDown() override {
        dev.reset();
        if (pods) {
            EXPECT_EQ(pods->misuse(), "");
        }
    }

    void openPod(PodConfig config) {
        dev.reset();
        pod.reset();
        pods.reset();  // one bus at a time
        pods = veltra::test::makeTestPodBus();
        pod = pods->plug(std::move(config));
        dev = pods->bus()->makeDevice(true);
        ASSERT_TRUE(dev->isOpen());
        ASSERT_TRUE(dev->selectAltSetting(1));
    }

    // A queue of async transfers on one endpoint, like the driver's reader.
    struct Queue {
        static constexpr int kN = 8;
        std::array<Overlapped, kN> ov;
        std::array<TransferContext*, kN> ctx{};
        std::array<std::array<std::uint8_t, kBlock>, kN> buf{};
        void begin(Endpoint* ep, int i, std::uint32_t len = kBlock) {
            ctx[i] = ep->beginTransfer(buf[i].data(), len, ov[i]);
        }
        bool finish(Endpoint* ep, int i, std::uint32_t& len) {
            return ep->finishTransfer(buf[i].data(), len, ov[i], ctx[i]);
        }
    };

    // The device first: it closes while the bus and its pods are there.
    std::unique_ptr<TestPodBus> pods;
    std::shared_ptr<SimPod> pod;
    std::unique_ptr<Device> dev;
};

TEST_F(UsbLayer, SampleTransfersCompleteInQueueOrderWithConsecutiveBlocks) {
    Endpoint* ep = dev->endpoint(0x86);
    ASSERT_NE(ep, nullptr);
    auto q = std::make_unique<Queue>();
    for (int i = 0; i < Queue::kN; ++i) q->begin(ep, i);
    pod->startSampling(1e6, 8);
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < Queue::kN; ++i) {
            ASSERT_TRUE(ep->waitForTransfer(q->ov[i], 5000));
            std::uint32_t len = 0;
            ASSERT_TRUE(q->finish(ep, i, len));
            ASSERT_EQ(len, kBlock);
            const auto start = veltra::sim::sequenceStart(q->buf[i].data(), kBlock);
            ASSERT_TRUE(start.has_value());
            EXPECT_EQ(*start / (kBlock / 4), static_cast<std::uint32_t>(round * Queue::kN + i));
            q->begin(ep, i);
        }
    }
    ep->abort();
    for (int i = 0; i < Queue::kN; ++i) {
        std::uint32_t len = 0;
        q->finish(ep, i, len);
    }
}

TEST_F(UsbLayer, StatusPacketsReachTransfersInQueueOrder) {
    Endpoint* ep = dev->endpoint(0x81);
    auto q = std::make_unique<Queue>();
    for (int i = 0; i < 3; ++i) q->begin(ep, i, 1);
    EXPECT_FALSE(ep->waitForTransfer(q->ov[0], 0));
    pod->pushStatus({0x55});
    EXPECT_TRUE(ep->waitForTransfer(q->ov[0], 1000));
    EXPECT_FALSE(ep->waitForTransfer(q->ov[1], 0));
    pod->pushStatus({0x07, 0x99});  // one packet, cut to the transfer's length
    pod->pushStatus({0x02});
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(ep->waitForTransfer(q->ov[i], 1000));
        std::uint32_t len = 0;
        ASSERT_TRUE(q->finish(ep, i, len));
        EXPECT_EQ(len, 1u);
        EXPECT_EQ(q->buf[i][0], (std::array<std::uint8_t, 3>{0x55, 0x07, 0x02}[i]));
    }
}

TEST_F(UsbLayer, AbortCompletesEveryPendingTransferAndItsWaitSucceeds) {
    Endpoint* ep = dev->endpoint(0x86);  // not sampling: nothing arrives
    auto q = std::make_unique<Queue>();
    for (int i = 0; i < Queue::kN; ++i) q->begin(ep, i);
    EXPECT_FALSE(ep->waitForTransfer(q->ov[0], 20));

    std::thread aborter([ep] { ep->abort(); });
    aborter.join();
    for (int i = 0; i < Queue::kN; ++i) {
        EXPECT_TRUE(q->ov[i].event.wait(veltra::usb::kInfinite)) << i;
        EXPECT_TRUE(ep->waitForTransfer(q->ov[i], 0)) << i;  // signal taken, still complete
        std::uint32_t len = kBlock;
        EXPECT_FALSE(q->finish(ep, i, len)) << i;  // cancelled is a failure
        EXPECT_EQ(len, 0u);
    }
    // The endpoint stays usable.
    pod->startSampling(1e6, 8);
    q->begin(ep, 0);
    ASSERT_TRUE(ep->waitForTransfer(q->ov[0], 5000));
    std::uint32_t len = 0;
    EXPECT_TRUE(q->finish(ep, 0, len));
    EXPECT_EQ(veltra::sim::sequenceStart(q->buf[0].data(), kBlock), 0u);
}

// The newest transfer is cancelled first, so a device that works through
// its queue meanwhile never starts on a transfer behind one that lost its
// data. The pod records the order in which the host cancelled.
TEST_F(UsbLayer, AbortCancelsTheNewestTransferFirst) {
    Endpoint* ep = dev->endpoint(0x86);  // not sampling: every transfer stays pending
    auto q = std::make_unique<Queue>();
    for (int i = 0; i < Queue::kN; ++i) q->begin(ep, i);
    ep->abort();
    for (int i = 0; i < Queue::kN; ++i) {
        std::uint32_t len = 0;
        EXPECT_FALSE(q->finish(ep, i, len)) << i;
    }
    EXPECT_EQ(pod->cancelledTransfers(0x86), (std::vector<std::uint32_t>{7, 6, 5, 4, 3, 2, 1, 0}));
}

TEST_F(UsbLayer, WaitTimesOutWhileNothingArrives) {
    Endpoint* ep = dev->endpoint(0x81);
    auto q = std::make_unique<Queue>();
    q->begin(ep, 0, 1);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(ep->waitForTransfer(q->ov[0], 40));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 40ms);
    std::uint32_t len = 1;
    EXPECT_FALSE(q->finish(ep, 0, len));  // finishing a pending transfer cancels it
    EXPECT_EQ(len, 0u);
    EXPECT_FALSE(q->ov[0].event.isSet());  // the record is clean for reuse
}

TEST_F(UsbLayer, PacedStreamDeliversNothingBeforeItsTime) {
    openPod(sequencePod(1.0));
    Endpoint* ep = dev->endpoint(0x86);
    pod->startSampling(1000, 8);  // 4096 bytes take 4 s in real time
    auto q = std::make_unique<Queue>();
    q->begin(ep, 0);
    EXPECT_FALSE(ep->waitForTransfer(q->ov[0], 30));
    pod->setSpeed(0);  // from now on as fast as asked
    EXPECT_TRUE(ep->waitForTransfer(q->ov[0], 5000));
    std::uint32_t len = 0;
    EXPECT_TRUE(q->finish(ep, 0, len));
    EXPECT_EQ(len, kBlock);
}

// A pod whose clock waits while no transfer is queued: a host that comes
// late finds the stream where it left it, and its transfer still takes the
// transfer's time. (A free-running clock serves the backlog at once.)
TEST_F(UsbLayer, WaitingClockStopsWhileNoTransferIsQueued) {
    PodConfig c = sequencePod(1.0);
    c.sampleClock = veltra::sim::SampleClock::WaitsForHost;
    openPod(c);
    Endpoint* ep = dev->endpoint(0x86);
    pod->startSampling(kBlock * 10.0, 8);  // a block takes 100 ms
    std::this_thread::sleep_for(300ms);    // nothing queued: the clock waits
    auto q = std::make_unique<Queue>();
    const auto queued = std::chrono::steady_clock::now();
    q->begin(ep, 0);
    ASSERT_TRUE(ep->waitForTransfer(q->ov[0], 5000));
    EXPECT_GE(std::chrono::steady_clock::now() - queued, 100ms);
    std::uint32_t len = 0;
    ASSERT_TRUE(q->finish(ep, 0, len));
    EXPECT_EQ(veltra::sim::sequenceStart(q->buf[0].data(), kBlock), 0u);
}

struct ShortCase {
    const char* name;
    std::uint32_t length;
};

class UsbLayerShort : public UsbLayer, public ::testing::WithParamInterface<ShortCase> {};

TEST_P(UsbLayerShort, ShortCompletionSucceedsWithTheBytesMovedAndTheStreamGoesOn) {
    const std::uint32_t cut = GetParam().length;
    pod->injectFault(Fault::shortTransfer(0x86, cut, 1));  // the second transfer
    pod->startSampling(1e6, 8);
    Endpoint* ep = dev->endpoint(0x86);
    auto q = std::make_unique<Queue>();
    q->buf[1].fill(0xEE);
    for (int i = 0; i < 3; ++i) q->begin(ep, i);
    std::uint32_t lens[3];
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(ep->waitForTransfer(q->ov[i], 5000));
        ASSERT_TRUE(q->finish(ep, i, lens[i]));
    }
    EXPECT_EQ(lens[0], kBlock);
    EXPECT_EQ(lens[1], cut);
    EXPECT_EQ(lens[2], kBlock);
    // The short block holds the next stream bytes, the rest is untouched;
    // the block after it continues the stream.
    if (cut >= 4) {
        EXPECT_EQ(veltra::sim::sequenceStart(q->buf[1].data(), cut / 4 * 4), kBlock / 4);
    }
    EXPECT_EQ(q->buf[1][cut], 0xEE);
    EXPECT_EQ(veltra::sim::sequenceWordAt(q->buf[2].data() + (4 - cut % 4) % 4),
              (kBlock + cut + (4 - cut % 4) % 4) / 4);
}

INSTANTIATE_TEST_SUITE_P(Lengths, UsbLayerShort,
                         ::testing::Values(ShortCase{"empty", 0}, ShortCase{"oneByte", 1},
                                           ShortCase{"thousand", 1000}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(UsbLayer, SynchronousTransferTimesOutAbortsTheEndpointAndFails) {
    Endpoint* ep = dev->endpoint(0x81);
    auto q = std::make_unique<Queue>();
    q->begin(ep, 0, 1);  // queued before: the abort completes it too
    ep->setTimeout(30);
    std::uint8_t b = 0;
    std::uint32_t len = 1;
    EXPECT_FALSE(ep->transfer(&b, len));
    EXPECT_EQ(len, 0u);
    EXPECT_TRUE(ep->waitForTransfer(q->ov[0], 0));
    EXPECT_FALSE(q->finish(ep, 0, len));
    // A packet pushed now goes to the next transfer.
    pod->pushStatus({0x55});
    len = 1;
    EXPECT_TRUE(ep->transfer(&b, len));
    EXPECT_EQ(b, 0x55);
}

// Faults as a table: what is injected, on which transfer, and how the
// synchronous transfer ends.
struct FaultCase {
    const char* name;
    Fault fault;
    std::uint8_t endpoint;
    std::uint32_t timeoutMs;
    bool ok;
    std::uint32_t moved;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}
void PrintTo(const ShortCase& c, std::ostream* os) {
    *os << c.name;
}

class UsbLayerFault : public UsbLayer, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(UsbLayerFault, SynchronousTransferReportsTheFault) {
    const FaultCase& c = GetParam();
    pod->injectFault(c.fault);
    Endpoint* ep = dev->endpoint(c.endpoint);
    ASSERT_NE(ep, nullptr);
    ep->setTimeout(c.timeoutMs);
    std::uint8_t data[4] = {1, 2, 3, 4};
    std::uint32_t len = 4;
    if (c.endpoint == 0) {
        auto* control = dev->controlEndpoint();
        control->setup.request = 0xA0;
        control->setup.value = 0x1000;
    }
    EXPECT_EQ(ep->transfer(data, len), c.ok);
    EXPECT_EQ(len, c.moved);
    // The fault hits once: the next transfer passes.
    len = 4;
    ep->setTimeout(2000);
    EXPECT_TRUE(ep->transfer(data, len));
    EXPECT_EQ(len, 4u);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UsbLayerFault,
    ::testing::Values(FaultCase{"failingControl", Fault::failControl(0xA0), 0, 1000, false, 0},
                      FaultCase{"failingCommand", Fault::fail(0x01), 0x01, 1000, false, 0},
                      // Held until the time-out's abort ends it, however late the wait begins.
                      FaultCase{"stallLongerThanTimeout",
                                Fault::stallFor(0x01, veltra::test::kPatience), 0x01, 20, false, 0},
                      FaultCase{"stallShorterThanTimeout", Fault::stallFor(0x01, 20ms), 0x01, 2000,
                                true, 4},
                      FaultCase{"shortOut", Fault::shortTransfer(0x02, 3), 0x02, 1000, true, 3}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(UsbLayer, PodRecordsControlTransfersAndCommandsWithTheirTime) {
    const auto t0 = veltra::sim::PodClock::now();
    auto* control = dev->controlEndpoint();
    control->setup.request = 0xA0;
    control->setup.value = 0x0200;
    control->setup.index = 0;
    std::uint8_t image[3] = {0x02, 0x00, 0x80};
    std::uint32_t len = 3;
    ASSERT_TRUE(control->transfer(image, len));
    std::uint8_t go[2] = {0x01, 0x05};
    len = 2;
    ASSERT_TRUE(dev->endpoint(0x01)->transfer(go, len));
    std::uint8_t pattern[5] = {9, 8, 7, 6, 5};
    len = 5;
    ASSERT_TRUE(dev->endpoint(0x02)->transfer(pattern, len));

    const auto controls = pod->controlLog();
    ASSERT_EQ(controls.size(), 1u);
    EXPECT_EQ(controls[0].setup.request, 0xA0);
    EXPECT_EQ(controls[0].setup.value, 0x0200);
    EXPECT_EQ(controls[0].setup.bmRequestType(), 0x40);
    EXPECT_EQ(controls[0].data, (std::vector<std::uint8_t>{0x02, 0x00, 0x80}));
    EXPECT_GE(controls[0].time, t0);
    const auto commands = pod->commandLog();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].bytes, (std::vector<std::uint8_t>{0x01, 0x05}));
    EXPECT_GE(commands[0].time, controls[0].time);
    EXPECT_EQ(pod->sinkBytes(), (std::vector<std::uint8_t>{9, 8, 7, 6, 5}));
    EXPECT_EQ(pod->memory(0x0200, 3), (std::vector<std::uint8_t>{0x02, 0x00, 0x80}));
}

// A behaviour that streams on GO and answers a vendor read: shows the seam
// through which the firmware images act on the pod.
class GoStopBehaviour : public veltra::sim::PodBehaviour {
  public:
    std::string_view name() const override { return "go/stop"; }
    void onStart(SimPod& pod) override { pod.pushStatus({0x55}); }
    void onBulkOut(SimPod& pod, std::uint8_t address, const std::uint8_t* data,
                   std::uint32_t len) override {
        if (address != 0x01 || len < 2) return;
        if (data[0] == 0x01) pod.startSampling(48e6 / (data[1] + 1), 8);
        if (data[0] == 0x00) pod.stopSampling();
    }
    bool onControl(SimPod&, const veltra::usb::ControlSetup& s, std::uint8_t* data,
                   std::uint32_t& len) override {
        if (s.request != 0xA2 || s.direction != 1) return false;
        for (std::uint32_t i = 0; i < len; ++i) data[i] = static_cast<std::uint8_t>(s.value + i);
        return true;
    }
};

TEST_F(UsbLayer, BehaviourStartsSamplingOnCommandsAndAnswersControlReads) {
    pod->setBehaviour(std::make_unique<GoStopBehaviour>());
    auto command = [&](std::uint8_t a, std::uint8_t b) {
        std::uint8_t cmd[2] = {a, b};
        std::uint32_t len = 2;
        return dev->endpoint(0x01)->transfer(cmd, len);
    };
    auto control = [&](std::uint8_t direction, std::uint8_t request, std::uint16_t value,
                       std::uint8_t* data, std::uint32_t& len) {
        auto* ep = dev->controlEndpoint();
        ep->setup.direction = direction;
        ep->setup.request = request;
        ep->setup.value = value;
        return ep->transfer(data, len);
    };

    ASSERT_TRUE(command(0x01, 47));
    EXPECT_TRUE(pod->sampling());
    EXPECT_DOUBLE_EQ(pod->sampleRate(), 1e6);

    std::uint8_t data[4] = {};
    std::uint32_t len = 4;
    ASSERT_TRUE(control(1, 0xA2, 0x10, data, len));
    EXPECT_EQ(len, 4u);
    EXPECT_EQ(data[3], 0x13);
    len = 4;
    EXPECT_FALSE(control(1, 0xA3, 0, data, len));  // not the image's request: stalled

    ASSERT_TRUE(command(0x00, 0x01));
    EXPECT_FALSE(pod->sampling());

    // Holding the 8051 in reset ends the program: commands do nothing then.
    std::uint8_t hold = 1;
    len = 1;
    ASSERT_TRUE(control(0, 0xA0, 0xE600, &hold, len));
    EXPECT_TRUE(pod->cpuHeld());
    ASSERT_TRUE(command(0x01, 47));
    EXPECT_FALSE(pod->sampling());
    EXPECT_EQ(pod->commandLog().size(), 3u);
}

TEST_F(UsbLayer, AlternateSettingsRebuildTheEndpointListAndKeepTimeouts) {
    EXPECT_EQ(dev->endpointCount(), 5u);
    Endpoint* ep1 = dev->endpoint(0x01);
    ep1->setTimeout(1234);
    EXPECT_TRUE(dev->selectAltSetting(1));  // current: nothing happens
    EXPECT_TRUE(dev->selectAltSetting(0));
    EXPECT_EQ(dev->endpointCount(), 1u);
    EXPECT_EQ(dev->endpoint(0x01), nullptr);
    EXPECT_NE(dev->endpoint(0), nullptr);
    EXPECT_FALSE(dev->selectAltSetting(2));
    EXPECT_EQ(dev->altSetting(), 0);
    EXPECT_TRUE(dev->selectAltSetting(1));
    EXPECT_EQ(dev->endpoint(0x01), ep1);
    EXPECT_EQ(ep1->timeout(), 1234u);
    EXPECT_EQ(dev->endpoint(0x86)->timeout(), veltra::usb::kDefaultTimeoutMs);
    EXPECT_EQ(dev->endpoint(0x85), nullptr);
    // Opening again starts with fresh endpoint objects.
    ASSERT_TRUE(dev->open(0));
    EXPECT_EQ(dev->endpoint(0x01)->timeout(), veltra::usb::kDefaultTimeoutMs);
}

TEST_F(UsbLayer, MissingEndpointAndPacketSizes) {
    PodConfig c = sequencePod();
    c.altSettings[1] = {0x01, 0x81, 0x02};
    c.maxPacketSize = 64;
    openPod(c);
    EXPECT_EQ(dev->endpointCount(), 4u);
    EXPECT_EQ(dev->endpoint(0x86), nullptr);
    Endpoint* ep = dev->endpoint(0x02);
    EXPECT_EQ(ep->maxPacketSize(), 64);
    ep->setTransferSize(1000);
    EXPECT_EQ(ep->transferSize(), 1024u);
    ep->setTransferSize(65536);
    EXPECT_EQ(ep->transferSize(), 65536u);
}

TEST_F(UsbLayer, UnpluggedPodFailsPendingAndLaterTransfers) {
    Endpoint* ep = dev->endpoint(0x81);
    auto q = std::make_unique<Queue>();
    q->begin(ep, 0, 1);
    pods->unplug(pod);
    EXPECT_EQ(dev->deviceCount(), 0u);
    EXPECT_TRUE(ep->waitForTransfer(q->ov[0], 1000));
    std::uint32_t len = 1;
    EXPECT_FALSE(q->finish(ep, 0, len));
    std::uint8_t b;
    len = 1;
    EXPECT_FALSE(ep->transfer(&b, len));
    EXPECT_FALSE(dev->open(0));
    EXPECT_EQ(dev->endpointCount(), 0u);
}

TEST_F(UsbLayer, ClosingWithTransfersPendingCompletesThem) {
    Endpoint* ep = dev->endpoint(0x86);
    auto q = std::make_unique<Queue>();
    for (int i = 0; i < Queue::kN; ++i) q->begin(ep, i);
    dev->close();
    for (int i = 0; i < Queue::kN; ++i) EXPECT_TRUE(q->ov[i].completed.load()) << i;
    EXPECT_EQ(dev->endpointCount(), 0u);
    EXPECT_EQ(dev->endpoint(0), nullptr);
}

}  // namespace

namespace {

// The driver's queue pattern on a paced stream: a reader thread keeps its
// transfers queued, hands on each completed block and queues it again. A
// transfer held back longer than the reader's wait makes it abort the
// endpoint; every cancelled transfer then completes empty-handed, and the
// blocks handed on must still be the stream in order, none twice, none lost.
// A busy machine may also let a wait run out on a transfer that completes
// before the abort reaches it: its block arrived whole and is handed on (a
// finished transfer reports the bytes that had arrived, cancelled or not).
TEST_F(UsbLayer, QueuePatternSurvivesAStallAndKeepsTheStreamInOrder) {
    openPod(sequencePod(100.0));  // 100 MB/s at 1 MHz: completions come from the pod's thread
    Endpoint* ep = dev->endpoint(0x86);
    // Held until the reader's abort ends it, however late a busy machine
    // lets the reader come to it.
    pod->injectFault(Fault::stallFor(0x86, veltra::test::kPatience, 40));

    constexpr int kEntries = 8;
    constexpr int kWanted = 200;
    std::vector<std::uint32_t> handed;
    std::atomic<bool> running{true};
    int aborts = 0;
    std::thread worker([&] {
        std::array<Overlapped, kEntries> ov;
        std::array<TransferContext*, kEntries> ctx{};
        std::vector<std::array<std::uint8_t, kBlock>> buf(kEntries);
        for (int i = 0; i < kEntries; ++i) ctx[i] = ep->beginTransfer(buf[i].data(), kBlock, ov[i]);
        int i = 0;
        while (running.load()) {
            bool ok = ep->waitForTransfer(ov[i], 50);
            if (!ok) {
                ++aborts;
                ep->abort();
                ov[i].event.wait();
            }
            std::uint32_t len = 0;
            ep->finishTransfer(buf[i].data(), len, ov[i], ctx[i]);
            if (len == kBlock) {
                const auto start = veltra::sim::sequenceStart(buf[i].data(), kBlock);
                handed.push_back(start ? *start / (kBlock / 4) : 0xFFFFFFFFu);
                if (handed.size() == kWanted) running = false;
            }
            ctx[i] = ep->beginTransfer(buf[i].data(), kBlock, ov[i]);
            i = (i + 1) % kEntries;
        }
        ep->abort();
        for (int k = 0; k < kEntries; ++k) {
            std::uint32_t len = 0;
            ep->finishTransfer(buf[k].data(), len, ov[k], ctx[k]);
        }
    });
    pod->startSampling(1e6, 8);
    worker.join();

    EXPECT_GE(aborts, 1);
    ASSERT_EQ(handed.size(), static_cast<std::size_t>(kWanted));
    for (std::size_t k = 0; k < handed.size(); ++k) ASSERT_EQ(handed[k], k) << "block " << k;
}

}  // namespace
