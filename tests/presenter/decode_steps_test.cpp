// Decode steps against known bit vectors, the substitution rules, and the
// value formats of the packet lines.
#include "presenter/decode_steps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "presenter/packet_output.h"
#include "presenter/presenter_state.h"
#include "presenter/stream_ring.h"
#include "presenter_test_util.h"

namespace veltra::presenter {
namespace {

using test::data;
using test::event;
using test::fillRing;

// Copies the entries of the current packet on the given stream, from packetStart up to write,
// stepping with RingNext so a packet that wraps past the ring's end comes out in order.
std::vector<DataStreamEntry> packet(int stream = 0) {
    std::vector<DataStreamEntry> out;
    const DataStreamRing& r = gPresenter.rings[stream];
    for (std::uint32_t i = r.packetStart; i != r.write; i = RingNext(i))
        out.push_back(r.entries[i]);
    return out;
}

// "data/bits" per entry, "E<code>" for events.
std::string show(const std::vector<DataStreamEntry>& entries) {
    std::string out;
    char item[16];
    for (const DataStreamEntry& e : entries) {
        if (e.isEvent)
            std::snprintf(item, sizeof item, "E%X ", e.data);
        else
            std::snprintf(item, sizeof item, "%X/%d ", e.data, e.bits);
        out += item;
    }
    return out;
}

// Turns each value into its own one-bit data entry, the input form for bit-level decode steps.
std::vector<DataStreamEntry> bitEntries(std::initializer_list<int> bits) {
    std::vector<DataStreamEntry> out;
    for (int b : bits) out.push_back(data(static_cast<std::uint8_t>(b), 1));
    return out;
}

struct BitCase {
    const char* name;
    std::uint32_t kind;
    std::vector<DataStreamEntry> in;
    const char* out;
};

// Each case feeds one packet through one step, for example inversion flips only an entry's own
// bits (0x5 over 3 bits gives 2), half-bit pairs halve the bit count (8 bits to 4), and removing a
// stuffed zero drops one bit (8 to 7).
TEST(BitDecode, KnownVectors) {
    const BitCase cases[] = {
        {"identityKeepsOneBitEntries", kStepAddin, bitEntries({1, 0, 1}), "1/1 0/1 1/1 "},
        {"inversion", kStepInvert, {data(0xA5, 8)}, "5A/8 "},
        {"inversionOfAPartialEntry", kStepInvert, {data(0x5, 3)}, "2/3 "},
        {"changeDetectionOfSync", kStepNrzi, {data(0x7E, 8)}, "41/8 "},
        {"changeDetectionOverBits", kStepNrzi, bitEntries({1, 1, 0, 0}), "1/1 0/1 1/1 0/1 "},
        {"changeDetectionAcrossAnEvent",
         kStepNrzi,
         {data(0xFF, 8), event(4), data(0x00, 8)},
         "80/8 E4 80/8 "},
        {"halfBitPairs", kStepManchester, {data(0x66, 8)}, "A/4 "},
        {"halfBitPairsResync", kStepManchester, {data(0x1, 4)}, "1/1 "},
        {"halfBitPairsAcrossEntries", kStepManchester, bitEntries({1, 0, 0, 1}), "0/1 1/1 "},
        {"zeroAfterFiveOnes", kStepZbi5, {data(0xFB, 8)}, "7F/7 "},
        {"zeroAfterSixOnes", kStepZbi6, {data(0xFD, 8)}, "7F/7 "},
        {"fiveOnesThenOneStays", kStepZbi5, {data(0xFF, 8)}, "FF/8 "},
        {"emptyEntryCopied", kStepInvert, {data(0, 0), data(0x0F, 8)}, "0/0 F0/8 "},
    };
    // Tables are reset per case, so no carried state such as a change-detection level or a count
    // of ones passes from one case to the next.
    for (const BitCase& c : cases) {
        ResetPresenterTables();
        fillRing(0, c.in, 100);
        ApplyBitDecode(0, c.kind);
        EXPECT_EQ(show(packet()), c.out) << c.name;
        // The ring was filled with a third argument of 100, yet every case expects the decoded
        // packet to start at index 0.
        EXPECT_EQ(gPresenter.rings[0].packetStart, 0u) << c.name;
    }
}

// The count of consecutive ones carries from one packet to the next: the first packet ends on five
// ones and stays as it is, so the leading zero of the second is removed.
TEST(BitDecode, ZeroRemovalCountsAcrossPackets) {
    ResetPresenterTables();
    fillRing(0, {data(0x1F, 5)});
    ApplyBitDecode(0, kStepZbi5);
    EXPECT_EQ(show(packet()), "1F/5 ");
    fillRing(0, {data(0x1, 2)});  // 0 1: the 0 follows five ones
    ApplyBitDecode(0, kStepZbi5);
    EXPECT_EQ(show(packet()), "1/1 ");
}

TEST(BitDecode, ExcludedEntriesFollowTheNewPacket) {
    ResetPresenterTables();
    fillRing(0, {data(0xF0, 8, 1, 1), data(0x0F, 8, 1, 2), event(1, 1, 3)}, kRingSize - 2);
    DataStreamRing& r = gPresenter.rings[0];
    // Stepping write back one leaves the event at index 0 outside the packet being decoded.
    r.write = (r.write - 1) & kRingMask;  // the event begins the next packet
    gPresenter.framer[0].excluded = 1;
    ApplyBitDecode(0, kStepInvert);
    EXPECT_EQ(show(packet()), "F/8 F0/8 ");
    EXPECT_EQ(r.packetStart, 0u);
    // The packet now holds entries 0 and 1, and the excluded event sits directly after them at
    // index 2 with its sample index kept.
    EXPECT_EQ(r.write, 2u);
    EXPECT_EQ(r.entries[2].isEvent, 1);
    EXPECT_EQ(r.entries[2].sampleIndex, 3u);
    EXPECT_EQ(r.entries[0].sampleIndex, 1u);
}

// Each call to add appends one substitution and one substitution step to protocol 0, so
// RunDecodeSteps applies them in the order they were added.
class Substitutions : public testing::Test {
  protected:
    void SetUp() override { ResetPresenterTables(); }
    void add(std::initializer_list<int> from, std::initializer_list<int> to) {
        ProtocolSpec& s = gPresenter.protocols[0];
        Substitution& sub = s.substitutions[s.substitutionCount++];
        // The entry is cleared first because the from and to lengths count up from zero as the
        // bytes are appended.
        sub = Substitution{};
        for (int b : from) sub.from[sub.fromLength++] = static_cast<std::uint8_t>(b);
        for (int b : to) sub.to[sub.toLength++] = static_cast<std::uint8_t>(b);
        s.decodeSteps[s.decodeStepCount++] = kStepSubstitution;
    }
    static std::vector<DataStreamEntry> bytes(std::initializer_list<int> values) {
        std::vector<DataStreamEntry> out;
        for (int v : values) out.push_back(data(static_cast<std::uint8_t>(v), 8));
        return out;
    }
};

TEST_F(Substitutions, TwoSubstitutionsInOnePacket) {
    add({0x7D, 0x5E}, {0x7E});
    add({0x7D, 0x5D}, {0x7D});
    fillRing(0, bytes({0x7D, 0x5E, 0x7D, 0x5D, 0x00}));
    RunDecodeSteps(0);
    // A match writes the replacement into its first entry and empties the other matched entries to
    // 0/0, so the number of entries stays the same.
    EXPECT_EQ(show(packet()), "7E/8 0/0 7D/8 0/0 0/8 ");
}

TEST_F(Substitutions, SequenceAtThePacketEndStays) {
    add({0x7D, 0x5E}, {0x7E});
    fillRing(0, bytes({0x01, 0x7D, 0x5E}));
    RunDecodeSteps(0);
    EXPECT_EQ(show(packet()), "1/8 7D/8 5E/8 ");
}

TEST_F(Substitutions, EventsArePassedOverAndStay) {
    add({0x7D, 0x5E}, {0x7E});
    fillRing(0, {data(0x7D, 8), event(4), data(0x5E, 8), data(0x01, 8)});
    RunDecodeSteps(0);
    // The event between the two bytes is passed over while matching; it stays in place, and the
    // second byte's entry is emptied.
    EXPECT_EQ(show(packet()), "7E/8 E4 0/0 1/8 ");
}

TEST_F(Substitutions, EmptiedEntryCountsAsZeroLater) {
    add({0x7D, 0x5E}, {0x7E});
    add({0x7E, 0x00}, {0xAA});
    fillRing(0, bytes({0x7D, 0x5E, 0x01}));
    RunDecodeSteps(0);  // each substitution is a step: the pass runs twice
    // The first step gives 7E, 0/0, 1; the second step reads the emptied entry as 0x00, so 7E 00
    // matches and becomes AA.
    EXPECT_EQ(show(packet()), "AA/8 0/0 1/8 ");
}

TEST_F(Substitutions, LongerReplacementKeepsThePacketLength) {
    add({0x10}, {0x20, 0x30, 0x40});
    fillRing(0, bytes({0x10, 0x11}));
    RunDecodeSteps(0);
    // Only the first replacement byte is written, and the unmatched 0x11 keeps its place.
    EXPECT_EQ(show(packet()), "20/8 11/8 ");
}

TEST(FormatFieldValue, EveryBase) {
    // Hex digit counts follow the bit count rounded up to whole nibbles (12 bits give 3 digits, 13
    // give 4, 29 give 8). Characters a field would not show plainly come out as bracketed hex.
    // Decimal prints the double with the given number of decimals. A base of none, or an unknown
    // base, appends nothing.
    const struct {
        std::int32_t n;
        double d;
        int bits, base, decimals;
        const char* text;
    } cases[] = {
        {5, 5, 4, kBaseBinary, 0, "0101"},
        {0xA5, 0xA5, 8, kBaseHex, 0, "A5"},
        {0x5, 5, 4, kBaseHex, 0, "5"},
        {0x16E, 0x16E, 12, kBaseHex, 0, "16E"},
        {0x16E, 0x16E, 13, kBaseHex, 0, "016E"},
        {-1, -1, 32, kBaseHex, 0, "FFFFFFFF"},
        {0x1F, 0x1F, 29, kBaseHex, 0, "0000001F"},
        {0, 0, 0, kBaseHex, 0, "0"},
        {1, 1.5, 16, kBaseDecimal, 1, "1.5"},
        {3, 3.5, 16, kBaseDecimal, 0, "3"},
        {-5, -5, 8, kBaseDecimal, 0, "-5"},
        {0, 0.5, 8, kBaseDecimal, 12, "0.500000000000"},
        {0x41, 0x41, 8, kBaseChar, 0, "A"},
        {0x20, 0x20, 8, kBaseChar, 0, " "},
        {0x2C, 0x2C, 8, kBaseChar, 0, "[2C]"},
        {0x22, 0x22, 8, kBaseChar, 0, "[22]"},
        {0x7F, 0x7F, 8, kBaseChar, 0, "[7F]"},
        {-2, -2, 8, kBaseChar, 0, "[FFFFFFFE]"},
        {7, 7, 8, kBaseNone, 0, ""},
        {7, 7, 8, 3, 0, ""},
    };
    for (const auto& c : cases) {
        // The text starts as "x", so the check shows the value is appended rather than written
        // over the text.
        std::string text = "x";
        FormatFieldValue(text, c.n, c.d, c.bits, c.base, c.decimals);
        EXPECT_EQ(text, std::string("x") + c.text) << c.n << " base " << c.base;
    }
}

}  // namespace
}  // namespace veltra::presenter
