// The shared USB packet layer, in the forms that the live decoder's tests do
// not reach: the offline decoders' request texts, the four-bit PID match,
// the SYNC and field rules on packets cut short, and the check that picks
// between two readings of a packet.
#include "usb_packet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "usb_packet_check.h"

namespace {

using namespace veltra::usb;

TEST(UsbPacket, RequestTextsInBothStyles) {
    struct Case {
        SetupRequest r;
        const char* live;
        const char* decoder;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, ",GET_STATUS", "GET_STATUS "},
        {{5, 7, 0, 0}, ",SET_ADDRESS 7", "SET_ADDRESS 7"},
        {{6, 0x0100, 0, 18}, ",GET DESCRIPTOR DEVICE,Length:18", "GET DESCRIPTOR DEVICE Length:18"},
        {{6, 0x0200, 0, 256},
         ",GET DESCRIPTOR CONFIG,Length:256",
         "GET DESCRIPTOR CONFIG Length:256"},
        {{6, 0x0400, 0, 9}, ",GET DESCRIPTOR ,Length:9", "GET DESCRIPTOR Length:9"},
        {{11, 3, 1, 0},
         ",SET_INTERFACE Alt Setting:3  Interface:1",
         "SET_INTERFACE Alt Setting:3  Interface:1"},
        {{12, 0, 0, 2}, ",SYNC_FRAME", "SYNC_FRAME "},
        {{16, 0, 0, 0}, "", ""},
    };
    for (const Case& c : cases) {
        char buf[128];
        EXPECT_EQ(formatRequest(buf, sizeof buf, c.r, RequestStyle::Live), std::strlen(c.live));
        EXPECT_STREQ(buf, c.live);
        formatRequest(buf, sizeof buf, c.r, RequestStyle::Decoder);
        EXPECT_STREQ(buf, c.decoder);
    }
    char small[8];
    EXPECT_EQ(formatRequest(small, sizeof small, {6, 0x0100, 0, 18}, RequestStyle::Live), 7u);
    EXPECT_STREQ(small, ",GET DE");
}

TEST(UsbPacket, PidByAllEightBitsOrByTheFirstFour) {
    EXPECT_EQ(packetOfPid(0x2D), Packet::Setup);
    EXPECT_EQ(packetOfPid(0x2E), Packet::Unknown);  // check nibble wrong
    const std::pair<unsigned, Packet> nibbles[] = {
        {0xD, Packet::Setup}, {0x1, Packet::Out},    {0x9, Packet::In},  {0x5, Packet::Sof},
        {0x3, Packet::Data0}, {0xB, Packet::Data1},  {0x2, Packet::Ack}, {0xA, Packet::Nak},
        {0xE, Packet::Stall}, {0xF, Packet::Unknown}};
    for (auto [n, p] : nibbles) EXPECT_EQ(packetOfPidNibble(n), p) << n;
}

TEST(UsbPacket, SyncRules) {
    struct Case {
        std::vector<std::uint8_t> bits;
        std::size_t count;  // 0: dropped
        std::vector<std::uint8_t> after;
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 1, 1, 0}, 10, {0, 0, 0, 0, 0, 0, 0, 1, 1, 0}},
        {{1, 0, 0, 0, 0, 0, 0, 1, 1, 0},
         10,
         {1, 0, 0, 0, 0, 0, 0, 1, 1, 0}},  // first bit not looked at
        {{0, 0, 0, 0, 0, 0, 1, 1, 0, 2},
         11,
         {0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 2}},      // one bit short: none lost
        {{0, 0, 0, 0, 0, 0, 0, 2, 1, 0}, 0, {}},  // SE0 in the SYNC
        {{0, 0, 0, 0, 0, 0, 0}, 0, {}},           // cut before bit 7
        {{0, 0, 0, 0, 0, 0}, 0, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bits = c.bits;
        bits.push_back(0xEE);  // room for the realigned bit
        std::size_t n = 0;
        switch (syncForm(bits.data(), c.bits.size())) {
            case SyncForm::Whole:
                n = c.bits.size();
                break;
            case SyncForm::Short:
                n = realignShortSync(bits.data(), c.bits.size());
                break;
            case SyncForm::Bad:
                break;
        }
        EXPECT_EQ(n, c.count);
        if (n) {
            EXPECT_EQ(std::vector<std::uint8_t>(bits.begin(), bits.begin() + n), c.after);
        }
    }
}

TEST(UsbPacket, UnstuffingAndFieldsOfShortPackets) {
    // Six non-zero codes (SE0 and SE1 count) drop the next code, whatever it is.
    const std::uint8_t codes[] = {1, 1, 3, 1, 2, 1, 1, 0, 1, 1, 1, 1, 1, 1, 0, 1};
    std::uint8_t bits[16];
    const std::size_t n = unstuff(codes, sizeof codes, bits);
    EXPECT_EQ(std::vector<std::uint8_t>(bits, bits + n),
              (std::vector<std::uint8_t>{1, 1, 3, 1, 2, 1, 0, 1, 1, 1, 1, 1, 1, 1}));
    // Codes 2 and 3 weigh double and triple; bits never received weigh nothing.
    const std::uint8_t field[] = {1, 0, 2, 3};
    EXPECT_EQ(fieldValue(field, 4, 0, 4), 1u + 8u + 24u);
    EXPECT_EQ(fieldValue(field, 2, 0, 4), 1u);
    EXPECT_EQ(pidOf(field, 4), 0x100u);  // no PID in a packet of 4 bits
    // Fields and the test for plain bits go eight bits at a time where they
    // can: the same as the rule, bit by bit, on every kind of bits, every
    // width a packet has and fields cut short by the end of the bits.
    std::mt19937 rng(3);
    for (int i = 0; i < 4000; ++i) {
        std::uint8_t b[40];
        for (auto& x : b) x = static_cast<std::uint8_t>(i % 5 == 0 ? rng() % 4 : rng() % 2);
        if (i % 3 == 0) b[rng() % 40] = static_cast<std::uint8_t>(2 + rng() % 2);
        const std::size_t count = 8 + rng() % 25;
        for (std::size_t first = 0; first + 1 < count; ++first) {
            for (const unsigned width : {4u, 5u, 8u, 11u, 16u}) {
                std::uint32_t rule = 0;
                bool plain = first + width <= count;
                for (unsigned k = 0; k < width && first + k < count; ++k) {
                    rule += static_cast<std::uint32_t>(b[first + k]) << k;
                    plain = plain && b[first + k] <= 1;
                }
                ASSERT_EQ(fieldValue(b, count, first, width), rule) << i << " " << first;
                ASSERT_EQ(plainBits(b, count, first, width), plain) << i << " " << first;
            }
            ASSERT_EQ(byteValue(b, count, first), fieldValue(b, count, first, 8));
        }
    }
    SetupRequest r;
    std::vector<std::uint8_t> data(79, 1);
    EXPECT_FALSE(readSetupRequest(data.data(), data.size(), r));
    data.push_back(0);
    ASSERT_TRUE(readSetupRequest(data.data(), data.size(), r));
    EXPECT_EQ(r.request, 0xFFu);
    EXPECT_EQ(r.length, 0x7FFFu);
}

// An unstuffer after a change and `before` codes that are not 0, of
// another kind than code.
Unstuffer afterRun(std::uint8_t* bits, unsigned before, std::uint8_t code) {
    Unstuffer u;
    u.push(bits, kCodeChange);
    const std::uint8_t other = code == kCodeSame ? kCodeSe1 : kCodeSame;
    for (unsigned k = 0; k < before; ++k) u.push(bits, other);
    return u;
}

// A run of codes alike, pushed at once (a level held over several bit
// times), leaves the bits, the count and the run as the codes pushed one at
// a time: from every point of the run of non-zero codes before it, for runs
// that end just before a drop, on a drop, and several drops on. The codes
// stored past the count (a dropped code's place) are compared too.
TEST(UsbPacket, RunOfCodesUnstuffsAsOneAtATime) {
    for (unsigned before = 0; before <= 6; ++before) {
        for (const std::uint8_t code : {kCodeSame, kCodeSe0, kCodeSe1}) {
            for (std::size_t n = 1; n <= 40; ++n) {
                std::uint8_t one[64], run[64];
                std::memset(one, 0xEE, sizeof one);
                std::memset(run, 0xEE, sizeof run);
                Unstuffer a = afterRun(one, before, code), b = afterRun(run, before, code);
                for (std::size_t k = 0; k < n; ++k) a.push(one, code);
                b.pushRun(run, code, n);
                ASSERT_EQ(b.count, a.count) << before << " " << int(code) << " " << n;
                ASSERT_EQ(b.run, a.run) << before << " " << int(code) << " " << n;
                ASSERT_EQ(std::memcmp(run, one, sizeof one), 0)
                    << before << " " << int(code) << " " << n;
            }
        }
    }
}

// Codes alike pushed at once where the unstuffer drops none of them (the
// run of non-zero codes stays within six) leave the bits up to the count,
// the count and the run as the codes pushed one at a time: from every point
// of the run before them, every number of codes that fits, up to the last
// before a drop.
TEST(UsbPacket, CodesBeforeADropUnstuffAsOneAtATime) {
    for (unsigned before = 0; before <= 6; ++before) {
        for (const std::uint8_t code : {kCodeSame, kCodeSe0, kCodeSe1}) {
            for (std::size_t n = 0; before + n <= 6; ++n) {
                std::uint8_t one[32], atOnce[32];
                std::memset(one, 0xEE, sizeof one);
                std::memset(atOnce, 0xEE, sizeof atOnce);
                Unstuffer a = afterRun(one, before, code), b = afterRun(atOnce, before, code);
                for (std::size_t k = 0; k < n; ++k) a.push(one, code);
                b.pushBeforeDrop(atOnce, code, n);
                ASSERT_EQ(b.count, a.count) << before << " " << int(code) << " " << n;
                ASSERT_EQ(b.run, a.run) << before << " " << int(code) << " " << n;
                ASSERT_EQ(std::memcmp(atOnce, one, a.count), 0)
                    << before << " " << int(code) << " " << n;
            }
        }
    }
}

// Bits of a packet as a decoder stores them: the SYNC, then each byte least
// significant bit first.
std::vector<std::uint8_t> packetBits(std::initializer_list<std::uint8_t> bytes) {
    std::vector<std::uint8_t> bits = {0, 0, 0, 0, 0, 0, 0, 1};
    for (std::uint8_t b : bytes)
        for (int i = 0; i < 8; ++i) bits.push_back((b >> i) & 1u);
    return bits;
}

// Known-good packets (SETUP to address 0, endpoint 0 travels as 2D 00 10;
// an empty DATA0 as C3 00 00), and the faults that a misread bit makes of
// them.
TEST(UsbPacketCheck, WholePacketsAndTheFaultsOfAMisreadBit) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bits;
        bool whole;
    };
    auto flip = [](std::vector<std::uint8_t> b, std::size_t k) {
        b[k] ^= 1;
        return b;
    };
    auto with = [](std::vector<std::uint8_t> b, std::initializer_list<std::uint8_t> more) {
        b.insert(b.end(), more);
        return b;
    };
    const auto setup = packetBits({0x2D, 0x00, 0x10});
    const auto data = packetBits({0xC3, 0x00, 0x00});
    const auto ack = packetBits({0xD2});
    auto shortSync = ack;
    shortSync.erase(shortSync.begin());
    const Case cases[] = {
        {"Token", setup, true},
        {"TokenAddressBit", flip(setup, 17), false},
        {"TokenCrcBit", flip(setup, 31), false},
        {"EmptyData", data, true},
        {"DataCrcBit", flip(data, 20), false},
        {"Handshake", ack, true},
        {"PidCheckNibble", flip(ack, 12), false},
        {"HandshakeWithFields", with(ack, {0, 0, 0, 0, 0, 0, 0, 0}), false},
        {"DribbleBit", with(setup, {1}), true},
        {"TwoBitsTooMany", with(setup, {1, 1}), false},
        {"BitMissing", std::vector<std::uint8_t>(setup.begin(), setup.end() - 1), false},
        {"ShortSync", shortSync, true},
        {"SeZeroInside",
         [&] {
             auto b = data;
             b[20] = kCodeSe0;
             return b;
         }(),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(packetLooksWhole(c.bits.data(), c.bits.size()), c.whole);
    }
    // For a decoder that reads the PID at bit 8 whatever the SYNC.
    EXPECT_FALSE(packetLooksWhole(shortSync.data(), shortSync.size(), false));
}

}  // namespace
