// The presenter's exports: start, feed and end a decode.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "presenter/decode_feed.h"
#include "presenter/presenter_state.h"
#include "presenter/stream_ring.h"
#include "presenter_test_util.h"
#include "veltra.h"

namespace veltra::presenter {
namespace {

// Each test writes to its own packet file, named after the test, in the test temp directory.
class Lifecycle : public testing::Test {
  protected:
    void SetUp() override {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        packetPath_ = testing::TempDir() + "lifecycle_" + info->name() + ".txt";
        // Removes a file left by an earlier run, so a check that reads the file only sees what
        // this test wrote.
        std::remove(packetPath_.c_str());
    }
    // Closes even after a failed assertion, so no packet file stays open into the next test.
    void TearDown() override { ClosePacketPresenter(); }
    int init(const std::string& protocol) {
        // Clears the message buffer, so a message read later comes from this call only.
        std::memset(error_, 0, sizeof error_);
        return InitializePacketPresenter(protocol.c_str(), packetPath_.c_str(), error_);
    }
    // Starts a decode with a protocol file holding `text`.
    int initText(const std::string& text) {
        const std::string path = packetPath_ + ".pro";
        // The temporary stream is flushed and closed at the end of this statement, before init
        // reads the file.
        std::ofstream(path, std::ios::binary) << text;
        return init(path);
    }
    std::string packetPath_;
    char error_[2000];
};

TEST_F(Lifecycle, UnopenablePacketFile) {
    std::memset(error_, 0, sizeof error_);
    // The protocol file is valid, so the failure and its message come only from the packet path.
    EXPECT_EQ(InitializePacketPresenter(test::dataPath("flags.pro").c_str(),
                                        "/nonexistent/dir/out.txt", error_),
              0);
    EXPECT_STREQ(error_, "Cant Open output file /nonexistent/dir/out.txt");
}

TEST_F(Lifecycle, ParsedFileGivesAnEmptyPacketFile) {
    // A parse with no entries fed writes nothing, so the file is empty after the close.
    ASSERT_EQ(init(test::dataPath("flags.pro")), 1) << error_;
    EXPECT_EQ(ClosePacketPresenter(), 1);
    EXPECT_EQ(test::readFile(packetPath_), "");
}

TEST_F(Lifecycle, FailedParseReportsAndClosesThePacketFile) {
    EXPECT_EQ(init("/nonexistent/proto.pro"), 0);
    EXPECT_STREQ(error_, "Can not open file /nonexistent/proto.pro");
    // The failed parse leaves no packet file open, and the close that follows still returns 1.
    EXPECT_FALSE(gPresenter.packetFile.isOpen());
    EXPECT_EQ(ClosePacketPresenter(), 1);
}

TEST_F(Lifecycle, NewStartClosesTheOpenPacketFile) {
    ASSERT_EQ(init(test::dataPath("events.pro")), 1) << error_;
    // NEXT/NEXT framing of a fresh start writes into the first file before the
    // second start; that text must reach the disk, not be lost in a leaked handle.
    const std::string first = packetPath_;
    // Events 0x31, 0x04 and 0x02 on channel 1 with one data byte between each pair, which
    // events.pro frames as one XFER packet.
    SendDataStream(0, 1, 0x31, 0, 1, 1, 0);
    SendDataStream(0, 2, 0xA5, 8, 1, 0, 0);
    SendDataStream(0, 3, 0x04, 0, 1, 1, 0);
    SendDataStream(0, 4, 0x5A, 8, 2, 0, 0);
    SendDataStream(0, 5, 0x02, 0, 1, 1, 0);
    // The second start writes to a different file, so the first file can be read back whole.
    packetPath_ = testing::TempDir() + "lifecycle_second.txt";
    ASSERT_EQ(init(test::dataPath("events.pro")), 1) << error_;
    EXPECT_EQ(test::readFile(first), "XFER,1,REQ,A5,ANS,5A, ,ok,EoP, ,0,0\r\n");
}

TEST_F(Lifecycle, NothingOfTheFirstFileActsInTheSecond) {
    ASSERT_EQ(init(test::dataPath("flags.pro")), 1)
        << error_;  // DEBUGON, substitutions, VALUE framing
    // These bytes go through the first protocol's substitutions and framing before the second
    // start.
    for (std::uint8_t b : {0x7E, 0x01, 0x7D, 0x5E, 0x00}) SendDataStream(0, 1, b, 8, 1, 0, 0);
    ASSERT_EQ(init(test::dataPath("cases/frame.pro")), 1) << error_;
    EXPECT_FALSE(gPresenter.debugOn);
    // Neither 0x7D nor 0x5E is replaced in the second decode: LEN prints 0x5E in decimal as 94.
    SendDataStream(0, 7, 0x7D, 8, 1, 0, 0);
    SendDataStream(0, 8, 0x5E, 8, 1, 0, 0);
    ClosePacketPresenter();
    EXPECT_EQ(test::readFile(packetPath_), "FRAME,7,CMD,7D,LEN,94,EoP, ,0,0\r\n");
}

TEST_F(Lifecycle, WaitingStreamKeepsOnlyAShortWindow) {
    ASSERT_EQ(test::parseText("[PROTOCOL] NAME = W [START] TYPE = EVENT EVENT = 1").ok, 1);
    const DataStreamRing& r = gPresenter.rings[0];
    // No start has come, so the ring stays a short window over the newest entries instead of
    // filling up.
    for (std::uint32_t i = 0; i < 1000; ++i) {
        SendDataStream(0, i, static_cast<std::uint8_t>(i), 8, 1, 0, 0);
        ASSERT_LE(RingCount(r.packetStart, r.write), 2u) << i;  // under BITS + 8 = 16 bits
    }
    // Event code 1 on channel 1 matches the START section's EVENT = 1.
    SendDataStream(0, 1000, 1, 0, 1, 1, 0);
    EXPECT_TRUE(gPresenter.framer[0].inPacket);
    EXPECT_EQ(RingCount(r.packetStart, r.write), 1u) << "the start drops what came before it";
}

TEST_F(Lifecycle, OpenPacketFillsTheRingThenEntriesAreDropped) {
    ASSERT_EQ(test::parseText("[PROTOCOL] NAME = W [END] TYPE = EVENT EVENT = 2").ok, 1);
    const DataStreamRing& r = gPresenter.rings[0];
    // No START section, so the packet is open from the first entry and nothing frees ring space
    // while it lasts.
    for (std::uint32_t i = 0; i < kRingSize + 100; ++i) SendDataStream(0, i, 1, 8, 1, 0, 0);
    // The count tops out at kRingSize - 1 entries.
    EXPECT_EQ(RingCount(r.packetStart, r.write), kRingSize - 1);
    // The newest entry kept is sample kRingSize - 2. Entries 0 to kRingSize - 2 make kRingSize - 1
    // entries, so the later ones were dropped and did not overwrite the start of the packet.
    EXPECT_EQ(r.entries[(r.write - 1) & kRingMask].sampleIndex, kRingSize - 2);
}

TEST_F(Lifecycle, ValueTextHasNoLengthLimit) {
    ASSERT_EQ(
        initText("[PROTOCOL] NAME = BIG [END] TYPE = EVENT EVENT = 2 [FIELDS] FIELDS DATA.N.H"), 1)
        << error_;
    std::string expected = "BIG,0,DATA,";
    for (int i = 0; i < 3000; ++i) {
        SendDataStream(0, 0, static_cast<std::uint8_t>(i), 8, 1, 0, 0);
        // Builds the two hex digits of the low byte of i, which is what the uint8_t cast sends.
        // For i = 300 that is 0x2C, "2C".
        expected += (i ? " " : "") + std::string(1, "0123456789ABCDEF"[(i >> 4) & 15]) +
                    "0123456789ABCDEF"[i & 15];
    }
    // Event 2 matches END EVENT = 2 and completes the packet with all 3000 bytes in one field.
    SendDataStream(0, 0, 2, 0, 1, 1, 0);
    ClosePacketPresenter();
    EXPECT_EQ(test::readFile(packetPath_), expected + ",EoP, ,0,0\r\n");
}

TEST_F(Lifecycle, EntriesHoldAtMostEightBitsAndEventsNone) {
    ASSERT_EQ(initText("[PROTOCOL] NAME = E [FIELDS] FIELDS A.N.B"), 1) << error_;
    // The 200-bit width is held as 8 bits, so field A prints eight ones in binary.
    SendDataStream(0, 5, 0xFF, 200, 1, 0, 0);  // bits beyond 8 cannot be held
    SendDataStream(0, 6, 0x03, 8, 1, 7, 0);    // any event flag is an event, of no bits
    ClosePacketPresenter();
    EXPECT_EQ(test::readFile(packetPath_), "E,5,A,11111111,EoP, ,0,0\r\n");
}

TEST_F(Lifecycle, OnlyTheLastVariableFieldOfALayoutIsSized) {
    ASSERT_EQ(
        initText(
            "[PROTOCOL] NAME = V [END] TYPE = EVENT EVENT = 2 [FIELDS] FIELDS A.N.H B.8.H C.N.H"),
        1)
        << error_;
    // Three bytes, 24 bits, for fields A (variable), B (8 bits) and C (variable): only C, the last
    // variable field, gets the bits B leaves over, so A is printed as 0, B as 11 and C as 2233.
    for (std::uint8_t b : {0x11, 0x22, 0x33}) SendDataStream(0, 1, b, 8, 1, 0, 0);
    SendDataStream(0, 2, 2, 0, 1, 1, 0);
    ClosePacketPresenter();
    EXPECT_EQ(test::readFile(packetPath_), "V,1,A,0,B,11,C,2233,EoP, ,0,0\r\n");
}

// A caller of the exports passes the text offset reached with each entry:
// the span of a packet ends at the offset of the entry that completed it,
// whatever a decode left behind, and layered packets end there too.
TEST_F(Lifecycle, SpanEndsAtTheOffsetSentWithTheCompletingEntry) {
    // OUTER's field INNER.8.H names the protocol INNER, so its byte is decoded again as an INNER
    // packet, which prints as a second line.
    ASSERT_EQ(
        initText("[PROTOCOL]\nNAME = OUTER\n[END]\nTYPE = EVENT\nEVENT = 2\n[FIELDS]\nFIELDS\n"
                 "INNER.8.H\n[PROTOCOL]\nNAME = INNER\n[FIELDS]\nFIELDS\nB.8.H\n"),
        1)
        << error_;
    EXPECT_EQ(SendDataStream(0, 100, 0x5A, 8, 1, 0, 40), 0);
    // The completing event carries offset 75, and both lines end at 75 while starting at the 40
    // sent with the data entry.
    EXPECT_EQ(SendDataStream(0, 200, 0x02, 0, 1, 1, 75), 0);
    ClosePacketPresenter();
    EXPECT_EQ(test::readFile(packetPath_),
              "OUTER,100,INNER,5A,EoP, ,40,75\r\nINNER,100,B,5A,EoP, ,40,75\r\n");
}

// The decode feed times TIMEOUT gaps at the rate given when the run began.
TEST_F(Lifecycle, TimeoutAtTheRateOfTheRun) {
    const std::string path = packetPath_ + ".pro";
    // The protocol ends a packet on a TIMEOUT of 10.
    std::ofstream(path, std::ios::binary)
        << "[PROTOCOL]\nNAME = T\n[END]\nTYPE = TIMEOUT\nTIMEOUT = 10\n[FIELDS]\nFIELDS\nB.8.H\n";
    for (const std::int32_t rate : {1'000'000, 0}) {
        ASSERT_EQ(BeginDecodeRun(path.c_str(), packetPath_.c_str(), rate, error_), 1) << error_;
        // 20 samples apart: 20 us at 1 MHz ends the packet; at rate 0 no gap can be measured.
        FeedDecodeEntry(0, 0, 0x11, 8, 1, 0, 0, 5);
        // The last two arguments are the entry's own text offset and the offset reached, which
        // becomes the span end 9.
        FeedDecodeEntry(0, 20, 0x22, 8, 1, 0, 5, 9);
        EndDecodeRun();
        // At rate 0 no packet ends and nothing is written, even though EndDecodeRun closes the
        // run.
        EXPECT_EQ(test::readFile(packetPath_), rate ? "T,0,B,11,EoP, ,0,9\r\n" : "") << rate;
    }
}

TEST_F(Lifecycle, SendAlwaysReturnsZero) {
    ASSERT_EQ(init(test::dataPath("events.pro")), 1) << error_;
    EXPECT_EQ(SendDataStream(0, 1, 0x31, 0, 1, 1, 0), 0);
    // kRingSize + 10 entries into the open packet overflow the ring, and each call still returns
    // 0.
    for (std::uint32_t i = 0; i < kRingSize + 10; ++i)
        ASSERT_EQ(SendDataStream(0, i, 1, 8, 1, 0, 0), 0);
    // Stream indices 7 and -1 also return 0, so the return value never reports a bad stream.
    EXPECT_EQ(SendDataStream(7, 0, 1, 8, 1, 0, 0), 0);
    EXPECT_EQ(SendDataStream(-1, 0, 1, 8, 1, 0, 0), 0);
}

}  // namespace
}  // namespace veltra::presenter
