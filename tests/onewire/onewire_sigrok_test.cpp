// The 1-Wire synthesiser's waveforms checked by an independent 1-Wire
// decoder (sigrok's link layer, DQ on channel 4): every reset with its
// presence pulse and every bit, least significant bit first, as sent, with
// timings drawn from the standard's ranges.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../common/sigrok.h"
#include "sim/onewire.h"

namespace {

using veltra::sim::OneWireBus;
using veltra::sim::OneWireItem;
using veltra::sim::OneWireTiming;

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
            if (item.kind == OneWireItem::Kind::Reset) {
                want.push_back("Reset");
                want.push_back("Presence: true");
            } else if (item.kind != OneWireItem::Kind::Idle) {
                for (int i = 0; i < 8; ++i)
                    want.push_back("Bit: " + std::to_string((item.value >> i) & 1));
            }
        }
    }
    bus.idle(1e-3);
    const auto got = veltra::test::sigrokAnnotations(
        wave.podBytes(), 4e6, "-P onewire_link:owr=4 -A onewire_link=bit:reset:presence:warnings",
        "onewire_sigrok");
    EXPECT_EQ(got, want);
}

INSTANTIATE_TEST_SUITE_P(Seeds, OneWireSigrok, ::testing::Values(0u, 1u, 2u, 3u, 4u, 5u));

}  // namespace
