// SetSignals and GetSignals against the simulated pod's signal registers
// (served by the mode images that SetMode loads).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "../common/pod_wiring.h"
#include "driver_pod_bus.h"
#include "link/pod_identity.h"
#include "link/pod_link.h"
#include "sim/pod/signal_registers.h"
#include "sim/sequence_stimulus.h"
#include "stream/worker_flags.h"
#include "veltra.h"
#include "wait_for.h"

namespace {

using namespace veltra;
using Bytes = std::vector<std::uint8_t>;
using Words = std::vector<std::uint32_t>;

class Signals : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto why = test::testPodBackendMissing(); !why.empty()) GTEST_SKIP() << why;
        sim::PodConfig c = test::driverPodConfig(1);
        c.samples = [](const sim::StimulusParams&) -> std::unique_ptr<sim::Stimulus> {
            return std::make_unique<sim::SequenceStimulus>();
        };
        pod = pods.plug(c);
        ASSERT_EQ(InitializeKQPod(1), 1);
        ASSERT_EQ(SetMode(0x01), 1);
        pod->clearRecords();
    }
    void TearDown() override {
        StopPulseCount();
        pods.release();
    }

    std::vector<Bytes> commands() const {
        std::vector<Bytes> out;
        for (const auto& r : pod->commandLog()) out.push_back(r.bytes);
        return out;
    }

    // Register a (pod order) of the pod's signal registers.
    void setReg(std::uint16_t a, std::uint16_t v) {
        pod->withBehaviour([&](sim::PodBehaviour* b) {
            auto* r = dynamic_cast<sim::SignalRegisterBehaviour*>(b);
            ASSERT_NE(r, nullptr) << "the mode image serves no signal registers";
            r->setReg(a, v);
        });
    }

    test::DriverPodBus pods;
    std::shared_ptr<sim::SimPod> pod;
};

TEST_F(Signals, ValuesSetAtAnAddressReadBackInChannelOrder) {
    const Words sent = {0x0001, 0x0100, 0xBEEF, 0xFFFF, 0x0000, 0x8421};
    ASSERT_EQ(SetSignals(0x1234, static_cast<std::uint32_t>(sent.size()), sent.data()), 1);
    Words got(sent.size(), 0xDEAD);
    ASSERT_EQ(GetSignals(0x1234, static_cast<std::uint32_t>(got.size()), got.data()), 1);
    EXPECT_EQ(got, sent);
}

struct WireCase {
    std::uint32_t value;  // channel order
    Bytes pod;            // the pair on the wire
};

class SignalWire : public Signals, public ::testing::WithParamInterface<WireCase> {};

// Out: the channel-order value goes out as its pod-order pair, low byte
// first. In: a reply pair reads back as its channel-order value.
TEST_P(SignalWire, AValueCrossesTheWireInPodOrder) {
    const WireCase& c = GetParam();
    ASSERT_EQ(SetSignals(0, 1, &c.value), 1);
    EXPECT_EQ(pod->sinkBytes(), c.pod);

    setReg(0, static_cast<std::uint16_t>(c.pod[0] | c.pod[1] << 8));
    std::uint32_t got = 0xDEAD;
    ASSERT_EQ(GetSignals(0, 1, &got), 1);
    EXPECT_EQ(got, test::channelOrder(c.pod[0], c.pod[1]));
    EXPECT_EQ(got, c.value & 0xFFFF);
}

INSTANTIATE_TEST_SUITE_P(Cases, SignalWire,
                         ::testing::Values(WireCase{0x0001, {0x10, 0x00}},
                                           WireCase{0x0100, {0x00, 0x80}},
                                           WireCase{0x0008, {0x80, 0x00}},
                                           WireCase{0x1000, {0x00, 0x02}},
                                           WireCase{0x10000, {0x00, 0x00}}));

TEST_F(Signals, TheSameAddressTwiceSendsOnlyTheValuesTheSecondTime) {
    const std::uint32_t v = 0x0001;
    ASSERT_EQ(SetSignals(0x0001, 1, &v), 1);
    EXPECT_EQ(commands(), (std::vector<Bytes>{{0x10, 0x00, 0x00, 0x00}}));
    pod->clearRecords();
    ASSERT_EQ(SetSignals(0x0001, 1, &v), 1);
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(pod->sinkBytes(), (Bytes{0x10, 0x00}));
}

// The address is sent in every read request, and then counts as given: a
// SetSignals to it sends only values.
TEST_F(Signals, AReadRequestCarriesAddressAndCountAndRecordsTheAddress) {
    const std::uint16_t words[3] = {0x1111, 0x2222, 0x3333};
    for (std::uint16_t i = 0; i < 3; ++i) setReg(static_cast<std::uint16_t>(0x10 + i), words[i]);
    Words got(3);
    ASSERT_EQ(GetSignals(0x0001, 3, got.data()), 1);
    EXPECT_EQ(commands(), (std::vector<Bytes>{{0x10, 0x00, 0x00, 0x03}}));
    EXPECT_EQ(got, (Words{test::channelOrder(0x11, 0x11), test::channelOrder(0x22, 0x22),
                          test::channelOrder(0x33, 0x33)}));
    pod->clearRecords();
    ASSERT_EQ(SetSignals(0x0001, 3, got.data()), 1);
    EXPECT_TRUE(commands().empty());
}

struct CountCase {
    std::uint32_t n;
    bool accepted;
};

class SetSignalsCount : public Signals, public ::testing::WithParamInterface<CountCase> {};

TEST_P(SetSignalsCount, AtMost16383ValuesGoOutAndMoreSendNothing) {
    const CountCase& c = GetParam();
    const Words values(c.n, 0x0001);
    EXPECT_EQ(SetSignals(0x0001, c.n, values.data()), c.accepted ? 1 : 0);
    EXPECT_EQ(pod->sinkBytes().size(), c.accepted ? 2 * c.n : 0u);
    EXPECT_EQ(commands().size(), c.accepted ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, SetSignalsCount,
                         ::testing::Values(CountCase{16383, true}, CountCase{16384, false},
                                           CountCase{0, true}));

class GetSignalsCount : public Signals, public ::testing::WithParamInterface<CountCase> {};

// The reply buffer holds 32,768 values; the request's count is 16 bits.
TEST_P(GetSignalsCount, AtMost32768ValuesAreAskedForAndMoreSendNothing) {
    const CountCase& c = GetParam();
    setReg(static_cast<std::uint16_t>(c.n - 1), 0x0010);  // the last value asked for
    Words got(c.n + 1, 0xDEAD);
    EXPECT_EQ(GetSignals(0, c.n, got.data()), c.accepted ? 1 : 0);
    if (c.accepted) {
        ASSERT_EQ(commands().size(), 1u);
        EXPECT_EQ(commands()[0], (Bytes{0, 0, static_cast<std::uint8_t>(c.n >> 8),
                                        static_cast<std::uint8_t>(c.n)}));
        EXPECT_EQ(got[c.n - 1], 0x0001u);
        EXPECT_EQ(got[c.n], 0xDEADu) << "nothing beyond n is written";
    } else {
        EXPECT_TRUE(commands().empty());
        EXPECT_EQ(got[0], 0xDEADu);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GetSignalsCount,
                         ::testing::Values(CountCase{32768, true}, CountCase{32769, false},
                                           CountCase{65536, false}, CountCase{256, true},
                                           CountCase{3, true}));

TEST_F(Signals, AShortReplyFailsAndConvertsNothing) {
    pod->injectFault(sim::Fault::shortTransfer(0x86, 4));
    Words got(3, 0xDEAD);
    EXPECT_EQ(GetSignals(0, 3, got.data()), 0);
    EXPECT_EQ(got, Words(3, 0xDEAD));
}

// An address whose message failed is not taken as given: the next call sends
// it again.
TEST_F(Signals, AFailedAddressIsSentAgainByTheNextCall) {
    const std::uint32_t v = 0x0001;
    pod->injectFault(sim::Fault::fail(0x01));
    EXPECT_EQ(SetSignals(0x0001, 1, &v), 0);
    EXPECT_TRUE(pod->sinkBytes().empty());
    ASSERT_EQ(SetSignals(0x0001, 1, &v), 1);
    ASSERT_EQ(commands().size(), 2u);
    EXPECT_EQ(commands()[1], (Bytes{0x10, 0x00, 0x00, 0x00}));

    pod->clearRecords();
    pod->injectFault(sim::Fault::fail(0x01));
    std::uint32_t got = 0;
    EXPECT_EQ(GetSignals(0x0002, 1, &got), 0);
    ASSERT_EQ(SetSignals(0x0002, 1, &v), 1);
    EXPECT_EQ(commands().back(), (Bytes{0x20, 0x00, 0x00, 0x00}));
}

TEST_F(Signals, AFailedValueTransferIsAFailure) {
    const std::uint32_t v = 0x0001;
    pod->injectFault(sim::Fault::fail(0x02));
    EXPECT_EQ(SetSignals(0x0001, 1, &v), 0);
}

// Setting 0 has only the control endpoint; without a pod object there is
// nothing at all.
TEST_F(Signals, MissingEndpointsGiveZero) {
    ASSERT_EQ(InitializeKQPod(1), 1);  // back to setting 0
    const std::uint32_t v = 1;
    std::uint32_t got = 0;
    EXPECT_EQ(SetSignals(0, 1, &v), 0);
    EXPECT_EQ(GetSignals(0, 1, &got), 0);
    ClosePod();
    EXPECT_EQ(SetSignals(0, 1, &v), 0);
    EXPECT_EQ(GetSignals(0, 1, &got), 0);
    EXPECT_TRUE(commands().empty());
}

// A request for no values brings no reply to read: refused, nothing sent,
// the address not recorded.
TEST_F(Signals, GetSignalsOfNoValuesIsRefusedAndSendsNothing) {
    std::uint32_t got = 0xDEAD;
    EXPECT_EQ(GetSignals(0x0001, 0, &got), 0);
    EXPECT_EQ(GetSignals(0x0001, 0, nullptr), 0);
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(got, 0xDEADu);
    EXPECT_EQ(LastSignalAddress, 0u);
}

// A triggered capture that completed has ended by itself: the host may set
// signals at once, without a stop call first (they were refused before the
// mend until StopCapture). Its reader still gives its queued transfers back
// once the running flag has fallen, which the pod makes last a while here:
// SetSignals waits for the ending reader instead of refusing. The capture
// image it leaves samples, so a read is refused rather than fed with
// samples; StopCapture still finishes the buffer afterwards.
TEST_F(Signals, ACompletedCaptureNoLongerRefusesSetSignals) {
    std::vector<std::uint32_t> buf(131072);
    const std::uint32_t step[2] = {0, 0};
    ASSERT_EQ(StartCapture(1, 0, 1, 128, 247, 2, step, 1, buf.data(), 131072, 131072), 1);
    // Well within the driver's wait for an ending thread.
    pod->delayCancellations(std::chrono::milliseconds(kStopLimitMs / 4));
    const auto end = std::chrono::steady_clock::now() + test::kPatience;
    std::uint8_t running = 1;
    while (running != 0 && std::chrono::steady_clock::now() < end) {
        CaptureStatus(nullptr, &running, nullptr, nullptr, nullptr, nullptr, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(running, 0) << "the capture did not complete";
    const std::uint32_t v = 0x0001;
    EXPECT_EQ(SetSignals(0x0001, 1, &v), 1);
    std::uint32_t got = 0xDEAD;
    EXPECT_EQ(GetSignals(0x0001, 1, &got), 0);
    EXPECT_EQ(got, 0xDEADu);
    pod->delayCancellations(std::chrono::milliseconds(0));
    EXPECT_EQ(StopCapture(), 1);
}

// While an activity reads the sample endpoint, a reply would be taken for
// samples (and samples for a reply): both refuse.
TEST_F(Signals, RefusedWhileAnActivityUsesThePod) {
    ASSERT_EQ(StartPulseCount(8, 17, 0, 0), 1);
    const std::uint32_t v = 1;
    std::uint32_t got = 0;
    EXPECT_EQ(SetSignals(0, 1, &v), 0);
    EXPECT_EQ(GetSignals(0, 1, &got), 0);
    StopPulseCount();
}

}  // namespace
