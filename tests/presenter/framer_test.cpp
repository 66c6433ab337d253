// The framer's end-value search that resumes where it stopped, against the
// plain search over the whole packet.
#include "presenter/framer.h"

#include <gtest/gtest.h>

#include <random>

#include "presenter/presenter_state.h"
#include "presenter/stream_ring.h"
#include "presenter_test_util.h"

namespace veltra::presenter {
namespace {

using test::data;
using test::event;
using test::fillRing;

// Returns a random entry: one time in nine an event with code 0 to 15 on channel 1 or 2, otherwise
// a data entry of 0 to 8 bits (always 1 bit when oneBit is set) whose value is masked to its
// width. With 0 bits the mask is (1 << 0) - 1 = 0, so the value is 0.
DataStreamEntry randomEntry(std::mt19937& rng, bool oneBit) {
    if (rng() % 9 == 0)
        return event(static_cast<std::uint8_t>(rng() % 16),
                     static_cast<std::uint8_t>(1 + rng() % 2));
    const std::uint8_t bits = oneBit ? 1 : static_cast<std::uint8_t>(rng() % 9);
    const std::uint8_t value = static_cast<std::uint8_t>(rng() & ((1u << bits) - 1u));
    // rng() % 3 gives 0, 1 or 2, and % 2 maps these to 0, 1, 0, so channel 2 comes up a third of
    // the time and channel 1 otherwise.
    return data(value, bits, static_cast<std::uint8_t>(1 + rng() % 3 % 2));
}

TEST(Framer, ResumingEndSearchFindsWhatTheWholeSearchFinds) {
    std::mt19937 rng(2024);
    int found = 0;
    for (int round = 0; round < 400; ++round) {
        ResetPresenterTables();
        ProtocolSpec& spec = gPresenter.protocols[0];
        // Each round draws a fresh end condition, so both framings, narrow and wide end values,
        // every end channel value and both full and partial masks get exercised.
        spec.bytewise = rng() & 1;
        spec.endBits = static_cast<std::uint8_t>(1 + rng() % (rng() & 1 ? 8 : 32));
        spec.endChannel = static_cast<std::uint8_t>(1 + rng() % 3);
        spec.endMask = rng() & 1 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(rng());
        spec.endValueCount = static_cast<std::uint8_t>(1 + rng() % 3);
        // endBits of 32 would make 1u << 32 undefined, so the mask becomes 0 - 1u = 0xFFFFFFFF
        // instead. For endBits 5 it is 32 - 1 = 0x1F.
        for (int v = 0; v < spec.endValueCount; ++v)
            spec.endValues[v] = static_cast<std::uint32_t>(rng()) &
                                ((spec.endBits >= 32 ? 0 : 1u << spec.endBits) - 1u);
        const bool oneBit = rng() % 3 == 0;
        // The ring starts at a random index with one entry, so later pushes cross the wrap point
        // of the ring in many rounds.
        fillRing(0, {randomEntry(rng, oneBit)}, rng() % kRingSize);
        // Each pushed entry is followed by both searches, so the resuming search is checked after
        // every step it resumed from. A round stops at its first find.
        for (int k = 0; k < 300; ++k) {
            std::uint32_t valueA = 0, bitA = 0, valueB = 0, bitB = 0;
            const bool a = FindEndValueResuming(0, valueA, bitA);
            const bool b = FindEndValue(0, valueB, bitB);
            ASSERT_EQ(a, b) << "round " << round << " entry " << k;
            if (a) {
                ASSERT_EQ(valueA, valueB) << "round " << round;
                ASSERT_EQ(bitA, bitB) << "round " << round;
                ++found;
                break;
            }
            PushDataStreamEntry(0, randomEntry(rng, oneBit));
        }
    }
    // Guards against a run that passes only because no search ever finds anything.
    EXPECT_GT(found, 100) << "the rounds should end at values, not only run out";
}

TEST(Framer, ResumingEndSearchStartsAgainOnAChangedPacket) {
    ResetPresenterTables();
    ProtocolSpec& spec = gPresenter.protocols[0];
    spec.endValueCount = 1;
    spec.endValues[0] = 0x7E;
    // fillRing bumps the ring's epoch and puts packetStart back at index 0, so the second fill
    // looks like the same packet start.
    fillRing(0, {data(0x01, 8), data(0x02, 8)});
    std::uint32_t value = 0, bit = 0;
    EXPECT_FALSE(FindEndValueResuming(0, value, bit));
    // The same packet start, but its entries were rewritten (a new packet at
    // the same index): the search must not trust what it went over.
    fillRing(0, {data(0x01, 8), data(0x7E, 8)});
    ASSERT_TRUE(FindEndValueResuming(0, value, bit));
    // The end value sits in the second entry, after the first entry's 8 bits, so it is found at
    // bit 8.
    EXPECT_EQ(bit, 8u);
}

}  // namespace
}  // namespace veltra::presenter
