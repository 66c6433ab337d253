// Line states that carry no full-speed traffic (sim/usb_line_states.h: noise,
// the wrong speed, disturbed lines) through the three USB decoders: the live
// decoder, DecodeUSB and USBDecode. They give the packets the lines really
// hold: none that checks from noise, every packet of low-speed traffic read
// at low speed; and clean traffic before and after a stretch of such lines
// comes out whole, so that giving a start up early loses no real packet.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "../common/usb_recording.h"
#include "capture/capture_state.h"
#include "sim/usb.h"
#include "sim/usb_line_states.h"
#include "usb_live_harness.h"
#include "veltra.h"

namespace {

using veltra::sim::UsbBus;
using veltra::sim::UsbHostileLines;
using veltra::sim::UsbPacketRecord;
using veltra::sim::UsbSpeed;
using veltra::sim::Waveform;
namespace usbpid = veltra::sim::usbpid;

enum class Decoder { Live, DecodeUsb, UsbDecode };
constexpr Decoder kDecoders[] = {Decoder::Live, Decoder::DecodeUsb, Decoder::UsbDecode};

const char* nameOf(Decoder d) {
    return d == Decoder::Live ? "live" : d == Decoder::DecodeUsb ? "DecodeUSB" : "USBDecode";
}

std::string tempDir() {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/veltra_usb_hostile_" + std::to_string(::getpid());
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The text of a decoder over pod bytes (D+ 0x10, D- 0x20) at `rate` (24 MHz,
// or 8 MHz for the live decoder at low speed), SOFs shown, hexadecimal, no
// time stamps where the decoder can leave them out.
std::string decode(Decoder d, const std::vector<std::uint8_t>& bytes, bool fullSpeed,
                   std::int32_t rateCode = 247) {
    if (d == Decoder::Live) {
        usbtest::LiveOptions o;
        o.fullSpeed = fullSpeed;
        o.showSof = true;
        o.timestamps = false;
        return usbtest::runStream(bytes, o, fullSpeed ? UsbBus::kDPlus : UsbBus::kDMinus);
    }
    const std::filesystem::path dir = tempDir();
    std::filesystem::create_directories(dir);
    const auto n = static_cast<std::int32_t>(bytes.size());
    std::string text;
    if (d == Decoder::DecodeUsb) {
        std::vector<std::uint32_t> words(bytes.begin(), bytes.end());
        // The range is clamped to the driver's buffer length.
        veltra::gCapture = veltra::CaptureState{};
        veltra::gCapture.sampleBuffer = words.data();
        veltra::gCapture.bigBufferLength = static_cast<std::uint32_t>(words.size());
        const std::string out = (dir / "decode.txt").string();
        char error[2000] = "";
        EXPECT_EQ(DecodeUSB(words.data(), out.c_str(), 0, n, n, 999, 999, 4, 5, fullSpeed ? 1 : 0,
                            rateCode, 1, 1, 1, 1, nullptr, nullptr, error),
                  1)
            << error;
        text = readAll(out);
    } else {
        const std::filesystem::path saved = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        std::vector<std::uint8_t> array(1 << 20);
        USBDecode(bytes.data(), n, 999, 999, array.data(), static_cast<std::int32_t>(array.size()),
                  0, n, 4, 5, fullSpeed ? 1 : 0, rateCode, 1);
        text = readAll("usb.txt");
        std::filesystem::current_path(saved);
    }
    std::filesystem::remove_all(dir);
    return text;
}

// The packets of a text that a decoder read whole: every packet line that
// no "CRC ERROR" follows, and no "Invalid" token line.
std::vector<std::string> wholePackets(const std::string& text) {
    const std::vector<std::string> lines = veltra::test::usbPacketLines(text);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == "CRC ERROR" || lines[i] == "Invalid" || lines[i] == "RESET") continue;
        if (i + 1 < lines.size() && lines[i + 1] == "CRC ERROR") continue;
        out.push_back(lines[i]);
    }
    return out;
}

// The packets sent, as the lines of a packet list (usb_recording.h).
std::vector<std::string> sentPackets(const std::vector<UsbPacketRecord>& sent) {
    std::vector<std::string> out;
    char hex[4];
    for (const UsbPacketRecord& r : sent) {
        switch (r.pid) {
            case usbpid::Setup:
            case usbpid::Out:
            case usbpid::In:
                out.push_back(std::string(r.pid == usbpid::Setup ? "SETUP"
                                          : r.pid == usbpid::Out ? "OUT"
                                                                 : "IN") +
                              " ADDR " + std::to_string(r.address) + " EP " +
                              std::to_string(r.endpoint));
                break;
            case usbpid::Sof:
                out.push_back("SOF " + std::to_string(r.frame));
                break;
            case usbpid::Data0:
            case usbpid::Data1: {
                std::string line = r.pid == usbpid::Data0 ? "DATA0 [" : "DATA1 [";
                for (const std::uint8_t b : r.data) {
                    std::snprintf(hex, sizeof hex, "%02X", b);
                    line += std::string(" ") + hex;
                }
                out.push_back(line + " ]");
                break;
            }
            case usbpid::Ack:
                out.push_back("ACK");
                break;
            case usbpid::Nak:
                out.push_back("NAK");
                break;
            case usbpid::Stall:
                out.push_back("STALL");
                break;
            default:
                break;
        }
    }
    return out;
}

constexpr std::size_t kStretch = 3 * 65'536;

class UsbHostileLinesTest : public ::testing::TestWithParam<UsbHostileLines> {};

// What comes out whole of lines that carry no full-speed traffic is what
// they really hold: nothing from noise, and from traffic disturbed or at
// the wrong rate no DATA packet that was not sent. (A token's CRC5 lets one
// wrong reading in 32 through, and a handshake has none: disturbed lines
// may give such packets that check, and a reading that checks is a packet.)
TEST_P(UsbHostileLinesTest, OnlyPacketsTheLinesHoldAtFullSpeed) {
    std::vector<UsbPacketRecord> sent;
    const std::vector<std::uint8_t> bytes =
        veltra::sim::usbHostileLines(GetParam(), kStretch, 7, &sent);
    std::vector<std::string> held;
    for (const std::string& p : sentPackets(sent))
        if (p.starts_with("DATA")) held.push_back(p);
    for (const Decoder d : kDecoders) {
        SCOPED_TRACE(nameOf(d));
        const std::vector<std::string> got = wholePackets(decode(d, bytes, true));
        if (sent.empty()) {
            EXPECT_EQ(got, std::vector<std::string>{});
            continue;
        }
        // The DATA packets got are a subsequence of those held.
        std::size_t k = 0;
        for (const std::string& p : got) {
            if (!p.starts_with("DATA")) continue;
            while (k < held.size() && held[k] != p) ++k;
            ASSERT_LT(k, held.size()) << p << " was never sent, or not in this order";
            ++k;
        }
    }
}

// Clean full-speed traffic, then a stretch of the line state, then clean
// traffic again: every packet of both comes out whole and in order.
TEST_P(UsbHostileLinesTest, CleanTrafficAroundTheStretchComesOutWhole) {
    Waveform before(24e6, 0), after(24e6, 0);
    UsbBus first(before, UsbSpeed::Full), second(after, UsbSpeed::Full);
    const std::uint8_t payload[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    for (UsbBus* bus : {&first, &second}) {
        bus->idle(30);
        bus->sof(0x123);
        bus->idle(4);
        bus->outTransaction(3, 1, usbpid::Data0, payload);
        bus->idle(4);
        bus->inTransaction(3, 2, usbpid::Data1, payload);
        bus->idle(4);
        bus->inRefused(3, 2, usbpid::Nak);
        bus->idle(30);
    }
    std::vector<std::uint8_t> bytes = before.podBytes();
    std::vector<std::uint8_t> stretch = veltra::sim::usbHostileLines(GetParam(), 40'000, 9);
    // The stretch ends as a packet does, in two bit times of SE0: what looks
    // like a packet's start in it may run on until an end of packet.
    stretch.insert(stretch.end(), 4, 0x00);
    bytes.insert(bytes.end(), stretch.begin(), stretch.end());
    const std::vector<std::uint8_t> tail = after.podBytes();
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    const std::vector<std::string> head = sentPackets(first.sent());
    const std::vector<std::string> tailPackets = sentPackets(second.sent());
    ASSERT_EQ(head.size(), 9u);
    ASSERT_EQ(tailPackets, head);
    for (const Decoder d : kDecoders) {
        SCOPED_TRACE(nameOf(d));
        const std::string text = decode(d, bytes, true);
        const std::vector<std::string> got = wholePackets(text);
        // Between them, only what the stretch holds (see above).
        ASSERT_GE(got.size(), 2 * head.size()) << text;
        EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 9), head) << text;
        EXPECT_EQ(std::vector<std::string>(got.end() - 9, got.end()), tailPackets) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(LineStates, UsbHostileLinesTest,
                         ::testing::ValuesIn(veltra::sim::kAllUsbHostileLines), [](const auto& p) {
                             return std::string(veltra::sim::usbHostileLinesName(p.param));
                         });

// A low-speed device's traffic read at low speed: every packet, each decoder
// at its rate (the live decoder streams low speed at 8 MHz).
TEST(UsbHostileLines, LowSpeedTrafficReadAtLowSpeedGivesEveryPacket) {
    for (const Decoder d : kDecoders) {
        SCOPED_TRACE(nameOf(d));
        const double rate = d == Decoder::Live ? 8e6 : 24e6;
        veltra::sim::UsbTraffic traffic(UsbSpeed::Low, rate, 5);
        traffic.load = 1.0;
        traffic.frames = false;
        traffic.runUntil(0.03);
        traffic.bus().idle(20);
        const std::vector<std::string> want = sentPackets(traffic.bus().sent());
        ASSERT_GT(want.size(), 50u);
        EXPECT_EQ(wholePackets(
                      decode(d, traffic.wave().podBytes(), false, d == Decoder::Live ? 87 : 247)),
                  want);
    }
}

}  // namespace
