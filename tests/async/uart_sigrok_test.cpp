// The UART synthesiser's waveforms read back by sigrok's independent UART
// decoder: on every line the same characters, and a parity error wherever
// one was sent.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "../common/sigrok.h"
#include "sim/uart.h"

namespace {

using namespace veltra::sim;

// One format per instantiation; `name` labels the test and, after "uart_", the run handed to
// sigrok, and `faultRate` is passed to the traffic generator.
struct Case {
    const char* name;
    double baud;
    unsigned bits;
    UartParity parity;
    UartStop stop;
    bool msbFirst;
    double faultRate;
};

class UartSigrok : public ::testing::TestWithParam<Case> {};

TEST_P(UartSigrok, SigrokReadsWhatWasSent) {
    if (!veltra::test::haveSigrok()) GTEST_SKIP() << "sigrok-cli is not installed";
    const Case& c = GetParam();
    UartFormat f;
    f.baud = c.baud;
    f.dataBits = c.bits;
    f.parity = c.parity;
    f.stop = c.stop;
    f.msbFirst = c.msbFirst;
    // Formats above 500,000 baud sample at 24 MHz, the rest at 1 MHz; for example, 1,000,000 baud
    // gets 24 samples per bit.
    const double rate = c.baud > 500'000 ? 24e6 : 1e6;
    Waveform wave(rate, 0);
    // Lines on pod bits 4 and 5 (the front end's TX and RX), sigrok's 4 and 5.
    UartBus bus(wave, f, {0x10, 0x20});
    bus.runUntil(20 * bus.bitTime());
    std::mt19937 rng(7);
    // The traffic spans the time of about 300 characters, counting every bit of the format.
    randomUartTraffic(bus, rng, 300 * f.bitsPerChar() * bus.bitTime(), c.faultRate);
    bus.finish();
    bus.runUntil(bus.allFree() + 20 * bus.bitTime());
    const auto samples = wave.podBytes();

    // Indexed by the numeric value of UartParity, so this order must follow that enum's order.
    static const char* kParity[] = {"none", "one", "zero", "even", "odd"};
    std::size_t parityErrors = 0;
    for (unsigned line = 0; line < 2; ++line) {
        const char* role = line == 0 ? "tx" : "rx";
        char args[256];
        std::snprintf(
            args, sizeof args,
            "-P uart:%s=%u:baudrate=%.0f:data_bits=%u:parity=%s:stop_bits=%s:bit_order=%s "
            "-A uart=%s-data:%s-parity-err",
            role, 4 + line, c.baud, c.bits, kParity[static_cast<int>(c.parity)],
            c.stop == UartStop::One ? "1.0" : "1.5", c.msbFirst ? "msb-first" : "lsb-first", role,
            role);
        // Hex values of this line's characters in sent order, each followed by "Parity error"
        // where one was sent; a framing error adds no entry.
        std::vector<std::string> want;
        for (const UartChar& ch : bus.sent()) {
            if (ch.line != line) continue;
            char hex[8];
            std::snprintf(hex, sizeof hex, "%02X", ch.value);
            want.push_back(hex);
            if (ch.parityError) {
                want.push_back("Parity error");
                ++parityErrors;
            }
        }
        ASSERT_GT(want.size(), 100u);
        EXPECT_EQ(
            veltra::test::sigrokAnnotations(samples, rate, args, std::string("uart_") + c.name),
            want)
            << role;
    }
    // The count covers both lines, so a faulty run must have sent at least one parity error, or
    // the annotation check would prove nothing about them.
    if (c.faultRate > 0) {
        EXPECT_GT(parityErrors, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sim, UartSigrok,
    ::testing::Values(
        Case{"b9600_8N1", 9'600, 8, UartParity::None, UartStop::One, false, 0},
        Case{"b115200_7E2_faults", 115'200, 7, UartParity::Even, UartStop::Two, false, 0.1},
        Case{"b57600_5O15_msb_faults", 57'600, 5, UartParity::Odd, UartStop::OneAndHalf, true, 0.1},
        Case{"b19200_6M1", 19'200, 6, UartParity::Mark, UartStop::One, false, 0},
        Case{"b1M_8S1", 1'000'000, 8, UartParity::Space, UartStop::One, false, 0}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
