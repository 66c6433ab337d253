// The 1-Wire synthesiser's waveforms checked by an independent 1-Wire
// decoder (sigrok's link layer, DQ on channel 4): every reset with its
// presence pulse and every bit, least significant bit first, as sent, with
// timings drawn from the standard's ranges, and with resets of the shortest
// length at every sample rate.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../common/rate_codes.h"
#include "../common/sigrok.h"
#include "onewire_traffic.h"
#include "sim/onewire.h"

namespace {

using veltra::sim::OneWireBus;
using veltra::sim::OneWireItem;
using veltra::sim::OneWireTiming;

// What sigrok's link layer reports for an item: a reset and its presence
// pulse, or the bits of a byte, least significant first.
void addReported(const OneWireItem& item, std::vector<std::string>& want) {
    if (item.kind == OneWireItem::Kind::Reset) {
        want.push_back("Reset");
        want.push_back("Presence: true");
    } else if (item.kind != OneWireItem::Kind::Idle) {
        for (int i = 0; i < 8; ++i) want.push_back("Bit: " + std::to_string((item.value >> i) & 1));
    }
}

std::vector<std::string> sigrokReading(veltra::sim::Waveform& wave, double rate) {
    return veltra::test::sigrokAnnotations(
        wave.podBytes(), rate, "-P onewire_link:owr=4 -A onewire_link=bit:reset:presence:warnings",
        "onewire_sigrok");
}

class OneWireSigrok : public ::testing::TestWithParam<unsigned> {};

TEST_P(OneWireSigrok, RandomTrafficIsValidOneWire) {
    if (!veltra::test::haveSigrok()) GTEST_SKIP() << "sigrok-cli is not installed";
    std::mt19937 rng(GetParam());
    veltra::sim::Waveform wave(4e6);
    OneWireBus bus(wave);
    bus.idle(100e-6);
    std::vector<std::string> want;
    for (int t = 0; t < 12; ++t) {
        bus.setTiming(GetParam() == 0 ? OneWireTiming{} : OneWireTiming::random(rng));
        for (const OneWireItem& item : veltra::sim::randomOneWireTraffic(rng, 1)) {
            bus.send(item);
            addReported(item, want);
        }
    }
    bus.idle(1e-3);
    EXPECT_EQ(sigrokReading(wave, 4e6), want);
}

INSTANTIATE_TEST_SUITE_P(Seeds, OneWireSigrok, ::testing::Values(0u, 1u, 2u, 3u, 4u, 5u));

// The reset of the standard's shortest length, 480 us, before each of five
// transactions is valid traffic at every sample rate.
class OneWireSigrokShortestReset : public ::testing::TestWithParam<veltra::test::PinnedRate> {};

TEST_P(OneWireSigrokShortestReset, IsValidOneWire) {
    if (!veltra::test::haveSigrok()) GTEST_SKIP() << "sigrok-cli is not installed";
    const double rate = GetParam().hz;
    veltra::sim::Waveform wave(rate);
    OneWireTiming timing;
    timing.resetLow = 480;
    OneWireBus bus(wave, timing);
    bus.idle(100e-6);
    std::vector<std::string> want;
    for (const OneWireItem& item : veltra::test::sensorSession()) {
        bus.send(item);
        addReported(item, want);
    }
    bus.idle(1e-3);
    EXPECT_EQ(sigrokReading(wave, rate), want);
}

INSTANTIATE_TEST_SUITE_P(EveryRate, OneWireSigrokShortestReset,
                         ::testing::ValuesIn(veltra::test::kPinnedRates),
                         [](const auto& p) { return "Code" + std::to_string(p.param.code); });

}  // namespace
