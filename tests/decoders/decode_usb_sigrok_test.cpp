// The offline form of the USB synthesiser (SampleWord buffers, D+ and D- on
// chosen channels, bus resets) checked by sigrok's independent usb_signalling
// and usb_packet decoders: every packet valid (SYNC, PID, CRC5, CRC16), the
// same packets as were sent, each bus reset seen as one; and DecodeUSB on
// the same recording reporting the same packets. Skipped when sigrok-cli is
// not installed.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "../common/sigrok.h"
#include "../common/usb_sigrok_line.h"
#include "decoder_fixture.h"
#include "sim/usb.h"
#include "veltra.h"

namespace {

using namespace veltra::test;
using veltra::sim::UsbBus;
using veltra::sim::UsbPacketRecord;
using veltra::sim::UsbSpeed;

// Our annotated output (hex, blanks, SOF shown) turned into the same lines.
std::vector<std::string> ourPackets(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream words(text);
    std::string w;
    std::string* data = nullptr;
    while (words >> w) {
        unsigned v;
        char tail;
        if (w == "SETUP" || w == "OUT" || w == "IN") {
            out.push_back(w);
            data = nullptr;
        } else if (std::sscanf(w.c_str(), "Add:%u%c", &v, &tail) == 1) {
            out.back() += " ADDR " + std::to_string(v);
        } else if (std::sscanf(w.c_str(), "EndPoint:%u%c", &v, &tail) == 1) {
            out.back() += " EP " + std::to_string(v);
        } else if (w == "SOF") {
            words >> v;
            out.push_back("SOF " + std::to_string(v));
        } else if (w.size() >= 5 && (w.ends_with("DATA0") || w.ends_with("DATA1"))) {
            // A request name runs into the DATA packet's name ("Length:18DATA0").
            out.push_back(w.substr(w.size() - 5) + " [");
            data = &out.back();
        } else if (w == "ACK" || w == "NAK" || w == "STALL") {
            if (data) *data += " ]";
            data = nullptr;
            out.push_back(w);
        } else if (w == "RESET") {
            out.push_back("RESET");
        } else if (data && w.size() == 2 && std::isxdigit(static_cast<unsigned char>(w[0]))) {
            *data += " " + w;
        }
    }
    return out;
}

struct Case {
    const char* name;
    UsbSpeed speed;
    double rate;
    std::int32_t rateCode;
    unsigned dp, dm;
    std::uint64_t seed;
    double seconds;
};
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class UsbSigrokOffline : public DecoderTest, public ::testing::WithParamInterface<Case> {
  protected:
    void SetUp() override {
        if (!haveSigrok()) GTEST_SKIP() << "sigrok-cli is not installed";
        DecoderTest::SetUp();
        DecodeSetName("USB");
    }
};

TEST_P(UsbSigrokOffline, SamePacketsAsSentAndDecoded) {
    const Case& c = GetParam();
    veltra::sim::UsbTraffic traffic(c.speed, c.rate, c.seed, UsbBus::channel(c.dp),
                                    UsbBus::channel(c.dm));
    traffic.load = 0.6;
    traffic.resetChance = c.speed == UsbSpeed::Full ? 0.03 : 0.0;
    traffic.runUntil(c.seconds);
    traffic.bus().idle(20);
    auto words = traffic.wave().words();

    std::vector<std::string> sent;
    int resets = 0;
    for (const UsbPacketRecord& r : traffic.bus().sent()) {
        if (r.reset) {
            ++resets;
            sent.push_back("RESET");
        } else {
            sent.push_back(sigrokPacketLine(r));
        }
    }
    ASSERT_GT(sent.size(), 100u);
    if (c.speed == UsbSpeed::Full) {
        ASSERT_GT(resets, 0);
    }

    const char* sig = c.speed == UsbSpeed::Full ? "full-speed" : "low-speed";
    char args[256];
    std::snprintf(args, sizeof args,
                  "-P usb_signalling:signalling=%s:dp=%u:dm=%u,usb_packet:signalling=%s -A "
                  "usb_packet,usb_signalling=reset",
                  sig, c.dp, c.dm, sig);
    std::vector<std::string> theirs;
    int theirResets = 0;
    for (const std::string& a : sigrokAnnotations(lowBytes(words), c.rate, args, "usb_offline")) {
        ASSERT_EQ(a.find("ERR"), std::string::npos) << a;
        if (a == "Reset") {
            ++theirResets;
            theirs.push_back("RESET");
        } else if (a.find(':') == std::string::npos) {
            theirs.push_back(a);  // a packet line; field lines hold a colon
        }
    }
    EXPECT_EQ(theirResets, resets);
    EXPECT_EQ(theirs, sent);

    useBuffer(words);
    ASSERT_EQ(DecodeUSB(words.data(), out.c_str(), 0, static_cast<std::int32_t>(words.size()),
                        static_cast<std::int32_t>(words.size()), 999, 999,
                        static_cast<std::int32_t>(c.dp), static_cast<std::int32_t>(c.dm),
                        c.speed == UsbSpeed::Full, c.rateCode, 1, 2, 1, 1, nullptr, nullptr, error),
              1)
        << error;
    EXPECT_EQ(ourPackets(output()), sent);
}

// sigrok's decoders need more than one sample a bit, so the 12 MHz form is
// checked against what was sent only (decode_usb_test).
INSTANTIATE_TEST_SUITE_P(
    Rates, UsbSigrokOffline,
    ::testing::Values(Case{"Full24MHz", UsbSpeed::Full, 24e6, 247, 0, 7, 31, 0.003},
                      Case{"Low24MHz", UsbSpeed::Low, 24e6, 247, 6, 2, 33, 0.02}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
