// The stream rings and the bit views of a packet.
#include "presenter/stream_ring.h"

#include <gtest/gtest.h>

#include <random>

#include "presenter/presenter_state.h"
#include "presenter_test_util.h"

namespace veltra::presenter {
namespace {

using test::data;
using test::event;
using test::fillRing;

// Fixture whose SetUp clears every presenter table before each test, so ring 0 starts empty with
// all its indices equal; ring() is shorthand for that ring in gPresenter.
class Ring : public testing::Test {
  protected:
    void SetUp() override { ResetPresenterTables(); }
    DataStreamRing& ring() { return gPresenter.rings[0]; }
};

// The ring takes kRingSize - 1 entries, never kRingSize: once write is one slot behind
// packetStart, pushes return 0 and leave write unchanged.
TEST_F(Ring, HoldsAtMost65535Entries) {
    for (std::uint32_t i = 0; i < kRingSize - 1; ++i)
        ASSERT_EQ(PushDataStreamEntry(0, data(1, 8, 1, i)), 1) << i;
    EXPECT_FALSE(DataStreamNotFull(0));
    EXPECT_EQ(PushDataStreamEntry(0, data(2, 8, 1, 99999)), 0);
    EXPECT_EQ(ring().write, kRingSize - 1);
    // Popping the oldest entry (sample 0) frees exactly one slot, so the next push succeeds and
    // carries write from kRingSize - 1 round to 0.
    EXPECT_EQ(PopDataStreamEntry(0).sampleIndex, 0u);
    EXPECT_EQ(PushDataStreamEntry(0, data(3, 8, 1, 70000)), 1);
    EXPECT_EQ(ring().write, 0u);  // wrapped
    EXPECT_EQ(PushDataStreamEntry(0, data(4, 8, 1, 70001)), 0);
}

TEST_F(Ring, IndicesWrapWithoutSkippingOrRepeating) {
    // All three indices start three slots before the end, so six pushes cross the wrap: write ends
    // at (kRingSize - 3 + 6) mod kRingSize = 3.
    ring().packetStart = ring().scan = ring().write = kRingSize - 3;
    for (std::uint32_t i = 0; i < 6; ++i) ASSERT_EQ(PushDataStreamEntry(0, data(0, 8, 1, i)), 1);
    EXPECT_EQ(ring().write, 3u);
    // The bit sum walks across the wrap: six 8-bit entries give 48.
    EXPECT_EQ(SumStreamBits(0), 48u);
    for (std::uint32_t i = 0; i < 6; ++i) EXPECT_EQ(PopDataStreamEntry(0).sampleIndex, i);
    EXPECT_TRUE(DataStreamEmpty(0));
    // Each pop advances packetStart, and scan is carried along with it rather than being left
    // pointing at freed slots.
    EXPECT_EQ(ring().scan, 3u) << "the scan index never falls behind the packet start";
}

TEST_F(Ring, ConsumeKeepsTheExcludedEntries) {
    // The three entries sit in slots kRingSize - 2, kRingSize - 1 and 0.
    fillRing(0, {data(1, 8), data(2, 8), data(3, 8)}, kRingSize - 2);
    ring().write = 0;  // the last entry excluded
    ConsumePacket(0, 0, 1);
    // After consuming, packet start and scan both stand on slot 0, whose excluded entry (data 3)
    // is the one entry left, with write one past it.
    EXPECT_EQ(ring().packetStart, 0u);
    EXPECT_EQ(ring().scan, 0u);
    EXPECT_EQ(ring().write, 1u);
    EXPECT_EQ(ring().entries[0].data, 3);
}

TEST_F(Ring, ChannelAndStreamSums) {
    // SumChannelBits counts only data bits of the given channel: channel 1 gives 8 + 3 = 11,
    // channel 2 gives 5, and channel 3 gives both channels' 16, while the event adds no bits.
    fillRing(0, {data(1, 8, 1), event(4, 1), data(2, 5, 2), data(3, 3, 1)});
    EXPECT_EQ(SumChannelBits(0, 1), 11u);
    EXPECT_EQ(SumChannelBits(0, 2), 5u);
    EXPECT_EQ(SumChannelBits(0, 3), 16u);
    EXPECT_EQ(SumStreamBits(0), 16u);
}

TEST_F(Ring, EntryAtBitOffset) {
    // Slots 100 to 103: the first event stands at bit 0, the 0xAA byte covers bits 0 to 7, the
    // second event stands at bit 8 and the 0x55 byte covers bits 8 to 15. Where an event and a
    // data entry share an offset, the earlier slot, here the event, is returned; an offset past
    // every bit gives -1.
    fillRing(0, {event(1), data(0xAA, 8), event(4), data(0x55, 8)}, 100);
    EXPECT_EQ(EntryAtBitOffset(0, 0), 100);  // the event at the very start
    EXPECT_EQ(EntryAtBitOffset(0, 7), 101);
    EXPECT_EQ(EntryAtBitOffset(0, 8), 102);  // the event standing at bit 8
    EXPECT_EQ(EntryAtBitOffset(0, 15), 103);
    EXPECT_EQ(EntryAtBitOffset(0, 16), -1);
}

TEST_F(Ring, ReadFieldBitsAcrossEntriesAndChannels) {
    // The last entry sits in slot 1 after the wrap, so reads cross the end of the array.
    gPresenter.textReached = 999;  // what a read past the packet's last entry gives
    fillRing(0,
             {data(0x5B, 8, 1, 10, 100), data(0xFF, 8, 2, 11, 110), data(0xC4, 8, 1, 12, 120),
              event(2, 1, 13, 130)},
             kRingSize - 2);
    // Each case gives a read and what it must produce: result, value, and the sample and text
    // offsets of the first entry read and of the entry after the last. For {4, 8, 1, msb}, the
    // channel-1 bits 4 to 11 are 0x5B's low nibble 1011 followed by 0xC4's high nibble 1100, which
    // is 0xBC. The same eight bits in reverse order give 0x3D. A zero count succeeds with value 0
    // and reports the packet's own start offsets.
    const struct {
        std::uint32_t position, count;
        int channel;
        bool msb;
        int ok;
        std::uint32_t value, sample, text, next;
    } cases[] = {
        // 4 bits at 6: bits 1,0 of 0x5B (11) then bits 7,6 of 0xC4 (11); the Y entry between is not
        // read.
        {6, 4, 1, true, 1, 0xF, 10, 100, 130},
        {4, 8, 1, true, 1, 0xBC, 10, 100, 130},
        {4, 8, 1, false, 1, 0x3D, 10, 100, 130},  // same bits, first read lands at bit 0
        {0, 8, 2, true, 1, 0xFF, 11, 110, 120},  // next text offset from the next entry of any kind
        {8, 8, 1, true, 1, 0xC4, 12, 120, 130},
        {12, 8, 1, true, 0, 0, 10, 100, 100},  // beyond the packet: the packet's own positions
        {3, 0, 1, true, 1, 0, 10, 100, 100},
        {0, 16, 1, true, 1, 0x5BC4, 10, 100, 130},
    };
    for (const auto& c : cases) {
        FieldRead r{};
        EXPECT_EQ(ReadFieldBits(0, c.position, c.count, c.channel, c.msb, r), c.ok)
            << c.position << "/" << c.count;
        EXPECT_EQ(r.value, c.value) << c.position << "/" << c.count;
        EXPECT_EQ(r.sampleIndex, c.sample) << c.position << "/" << c.count;
        EXPECT_EQ(r.textOffset, c.text) << c.position << "/" << c.count;
        EXPECT_EQ(r.nextTextOffset, c.next) << c.position << "/" << c.count;
    }
    // The last bit of the packet is followed by the write index: the current offset.
    fillRing(0, {data(0x5B, 8, 1, 10, 100)});
    // A read that ends on the packet's last entry takes its next text offset from
    // gPresenter.textReached.
    FieldRead r{};
    ASSERT_EQ(ReadFieldBits(0, 0, 8, 1, true, r), 1);
    EXPECT_EQ(r.nextTextOffset, 999u);
}

TEST_F(Ring, ReadFieldBitsWiderThan32KeepsTheLowBits) {
    // In MSB order each bit is shifted in at the bottom, so after 40 bits the first byte, 0x12,
    // has been pushed out of the 32-bit value.
    fillRing(0, {data(0x12, 8), data(0x34, 8), data(0x56, 8), data(0x78, 8), data(0x9A, 8)});
    FieldRead r{};
    ASSERT_EQ(ReadFieldBits(0, 0, 40, 1, true, r), 1);
    EXPECT_EQ(r.value, 0x3456789Au);
    ASSERT_EQ(ReadFieldBits(0, 0, 40, 1, false, r), 1);
    EXPECT_EQ(r.value, 0x1E6A2C48u);  // the first 32 bits read, reversed
}

// A cursor reused over many reads gives what a read from the packet start gives.
TEST_F(Ring, CursorMatchesReadsFromTheStart) {
    // Three hundred random entries, about one in seven an event, on both channels, starting 50
    // slots before the end of the array so that they wrap. Counts run from 0 to 40, covering
    // zero-length reads and reads wider than 32 bits.
    std::mt19937 rng(99);
    std::vector<DataStreamEntry> entries;
    for (std::uint32_t i = 0; i < 300; ++i) {
        if (rng() % 7 == 0)
            entries.push_back(event(static_cast<std::uint8_t>(rng() % 16), 1 + rng() % 2, i, i));
        else
            entries.push_back(
                data(static_cast<std::uint8_t>(rng()), 1 + rng() % 8, 1 + rng() % 2, i, i));
    }
    fillRing(0, entries, kRingSize - 50);
    for (int channel : {1, 2}) {
        FieldCursor cursor(0, channel);
        std::uint32_t position = 0;
        for (int k = 0; k < 400; ++k) {
            // One position in five jumps anywhere below 600, including backwards and past the
            // packet's end, so the cursor must give the right result after a seek in either
            // direction.
            position = rng() % 5 == 0 ? rng() % 600 : position + rng() % 12;  // mostly rising
            const std::uint32_t count = rng() % 41;
            const bool msb = rng() & 1;
            FieldRead viaCursor{}, plain{};
            const int a = cursor.read(position, count, msb, viaCursor);
            const int b = ReadFieldBits(0, position, count, channel, msb, plain);
            ASSERT_EQ(a, b) << position << "/" << count;
            ASSERT_EQ(viaCursor.value, plain.value) << position << "/" << count;
            ASSERT_EQ(viaCursor.sampleIndex, plain.sampleIndex);
            ASSERT_EQ(viaCursor.textOffset, plain.textOffset);
            ASSERT_EQ(viaCursor.nextTextOffset, plain.nextTextOffset);
        }
    }
}

// One MatchValue call and its expectations: found is the expected return and firstBit is the
// stream bit where the match begins, checked only when something is found.
struct MatchCase {
    const char* name;
    std::vector<DataStreamEntry> entries;
    std::uint32_t value, mask;
    int bits;
    bool bytewise;
    int channel, skip;
    int found;
    std::uint32_t firstBit;
};

TEST_F(Ring, MatchValue) {
    // Bits 2 to 9 here read 01111110, that is 0x7E, and match only as a bitwise search, since
    // every entry is one bit wide.
    std::vector<DataStreamEntry> ones;  // 0 1 1 1 1 1 1 0 1 0 as 1-bit entries after two bits
    for (int b : {1, 1, 0, 1, 1, 1, 1, 1, 1, 0, 1, 0})
        ones.push_back(data(static_cast<std::uint8_t>(b), 1));
    // Bytewise matches count only windows that end at the end of an entry. 0x123 is found in 0xA1
    // 0x23 at bits 4 to 15, but not in 0x12 0x30, where it ends at bit 12. Skipped entries and
    // entries of the other channel still add their bits to the position, and events add none.
    const MatchCase cases[] = {
        {"byte", {data(1, 8), data(0x7E, 8), data(2, 8)}, 0x7E, 0xFFFFFFFF, 8, true, 1, 0, 1, 8},
        // 12 bits over bytes: found only at an entry boundary, 4 bits into the earlier entry.
        {"twelveBits", {data(0xA1, 8), data(0x23, 8)}, 0x123, 0xFFFFFFFF, 12, true, 1, 0, 1, 4},
        {"twelveBitsNotAligned",
         {data(0x12, 8), data(0x30, 8)},
         0x123,
         0xFFFFFFFF,
         12,
         true,
         1,
         0,
         0,
         0},
        {"bitwiseOverBytes",
         {data(0x09, 8), data(0x18, 8)},
         0x123,
         0xFFFFFFFF,
         12,
         false,
         1,
         0,
         1,
         1},
        {"bytewiseMissesIt",
         {data(0x09, 8), data(0x18, 8)},
         0x123,
         0xFFFFFFFF,
         12,
         true,
         1,
         0,
         0,
         0},
        {"bitwiseOverBits", ones, 0x7E, 0xFFFFFFFF, 8, false, 1, 0, 1, 2},
        {"maskIgnoresBits", {data(0x7F, 8)}, 0x7E, 0xFE, 8, true, 1, 0, 1, 0},
        {"skipFirstEntry", {data(0x7E, 8), data(1, 8)}, 0x7E, 0xFFFFFFFF, 8, true, 1, 1, 0, 0},
        {"skipCountsItsBits",
         {data(0x7E, 8), data(0x7E, 8)},
         0x7E,
         0xFFFFFFFF,
         8,
         true,
         1,
         1,
         1,
         8},
        {"otherChannelAdvancesOnly",
         {data(0x7E, 8, 2), data(0x7E, 8, 1)},
         0x7E,
         0xFFFFFFFF,
         8,
         true,
         1,
         0,
         1,
         8},
        {"channelY", {data(0x7E, 8, 1), data(0x7E, 8, 2)}, 0x7E, 0xFFFFFFFF, 8, true, 2, 0, 1, 8},
        {"eventsPassedOver",
         {data(0x7, 4), event(1), data(0xE, 4)},
         0x7E,
         0xFFFFFFFF,
         8,
         true,
         1,
         0,
         1,
         0},
        {"thirtyTwoBits",
         {data(0xDE, 8), data(0xAD, 8), data(0xBE, 8), data(0xEF, 8)},
         0xDEADBEEF,
         0xFFFFFFFF,
         32,
         true,
         1,
         0,
         1,
         0},
        {"empty", {}, 0, 0xFFFFFFFF, 8, true, 1, 0, 0, 0},
    };
    for (const MatchCase& c : cases) {
        fillRing(0, c.entries, kRingSize - 1);
        // The 12345 sentinel shows nothing about the not-found cases, since first is compared only
        // when a match is expected.
        std::uint32_t first = 12345;
        EXPECT_EQ(MatchValue(c.value, c.mask, 0, c.bits, c.bytewise, c.channel, c.skip, first),
                  c.found)
            << c.name;
        if (c.found) {
            EXPECT_EQ(first, c.firstBit) << c.name;
        }
    }
}

TEST_F(Ring, TrimToMatchInsideAnEntry) {
    // The bit positions are: the event at 0, 0xFF over bits 0 to 7, 0xB7 over 8 to 15, and 0x01
    // over 16 to 23.
    fillRing(0, {event(1), data(0xFF, 8, 1, 1), data(0xB7, 8, 1, 2), data(0x01, 8, 1, 3)},
             kRingSize - 1);
    // The leading event and 0xFF go, and 0xB7 keeps its last five bits, 10111 = 0x17, along with
    // its sample index. That leaves 5 + 8 = 13 bits.
    TrimToMatch(0, 11);  // 3 bits into 0xB7
    ASSERT_EQ(RingCount(ring().packetStart, ring().write), 2u);
    const DataStreamEntry& e = ring().entries[ring().packetStart];
    EXPECT_EQ(e.sampleIndex, 2u);
    EXPECT_EQ(e.bits, 5);
    EXPECT_EQ(e.data, 0x17);
    EXPECT_EQ(SumStreamBits(0), 13u);

    fillRing(0, {data(0xFF, 8), data(0xB7, 8)});
    TrimToMatch(0, 8);  // at an entry boundary the entry stays whole
    EXPECT_EQ(ring().entries[ring().packetStart].data, 0xB7);
    EXPECT_EQ(ring().entries[ring().packetStart].bits, 8);

    fillRing(0, {data(0xFF, 8), event(2)});
    TrimToMatch(0, 8);  // fewer than p + 1 bits: every entry goes
    EXPECT_TRUE(DataStreamEmpty(0));
}

TEST_F(Ring, MatchBusEvent) {
    // A positive code matches an event with that code standing at the position: both events at bit
    // 8 match, and the first event matches only at bit 0.
    fillRing(0, {event(1), data(0xAA, 8), event(4), event(2), data(0x55, 8)});
    const struct {
        std::uint32_t position;
        int code;
        int result;
    } cases[] = {
        {0, 1, 1},  {0, 4, 0},   {8, 4, 1},   {8, 2, 1}, {8, 1, 0},
        {8, -2, 0}, {8, -8, 1},  {16, -2, 1},  // the data entry ending at 16 stands there, no STOP
        {4, -2, 0},                            // no entry stands inside a byte
        {0, -4, 1}, {24, -2, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchBusEvent(0, c.position, c.code), c.result) << c.position << " " << c.code;
}

TEST_F(Ring, EntryTimestamp) {
    // Entries start in the last slot, so index 1 is read from slot 0 after the wrap; an index past
    // the packet's entries gives 0.
    fillRing(0, {data(1, 8, 1, 500), data(2, 8, 1, 600)}, kRingSize - 1);
    EXPECT_EQ(EntryTimestamp(0, 0), 500u);
    EXPECT_EQ(EntryTimestamp(0, 1), 600u);
    EXPECT_EQ(EntryTimestamp(0, 2), 0u);
}

}  // namespace
}  // namespace veltra::presenter
