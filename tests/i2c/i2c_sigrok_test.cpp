// The synthesiser's waveforms checked by an independent I2C decoder (sigrok's;
// its binary input names the channels 0 to 7, SCL on 3 and SDA on 4):
// the same conditions, bytes and acknowledge bits as were sent.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "../common/sigrok.h"
#include "sim/i2c.h"

namespace {

using veltra::sim::I2cItem;

using veltra::test::haveSigrok;
using veltra::test::sigrokAnnotations;

// sigrok's annotations as tokens: S, Sr, P, a byte in two hex digits (the
// address byte with its direction bit), A or N.
std::vector<std::string> sigrokTokens(const std::vector<std::uint8_t>& samples, double rate) {
    std::vector<std::string> tokens;
    for (const std::string& a : sigrokAnnotations(
             samples, rate, "-P i2c:scl=3:sda=4:address_format=unshifted -A i2c=addr-data",
             "i2c_sigrok")) {
        // With address_format=unshifted the address is the whole first byte;
        // its class (read or write) must agree with the direction bit.
        auto byteAfter = [&](const std::string& prefix, int direction) {
            const int value = std::stoi(a.substr(prefix.size()), nullptr, 16);
            char buf[8];
            std::snprintf(buf, sizeof buf, "%02X", value);
            return direction < 0 || (value & 1) == direction ? std::string(buf) : "?direction " + a;
        };
        if (a == "Start")
            tokens.push_back("S");
        else if (a == "Start repeat")
            tokens.push_back("Sr");
        else if (a == "Stop")
            tokens.push_back("P");
        else if (a == "ACK")
            tokens.push_back("A");
        else if (a == "NACK")
            tokens.push_back("N");
        else if (a == "Read" || a == "Write")
            continue;  // the direction, also in the address class
        else if (a.rfind("Address read: ", 0) == 0)
            tokens.push_back(byteAfter("Address read: ", 1));
        else if (a.rfind("Address write: ", 0) == 0)
            tokens.push_back(byteAfter("Address write: ", 0));
        else if (a.rfind("Data read: ", 0) == 0)
            tokens.push_back(byteAfter("Data read: ", -1));
        else if (a.rfind("Data write: ", 0) == 0)
            tokens.push_back(byteAfter("Data write: ", -1));
        else
            tokens.push_back("?" + a);
    }
    return tokens;
}

std::vector<std::string> sentTokens(const std::vector<I2cItem>& items) {
    std::vector<std::string> tokens;
    bool inTransfer = false;
    for (const auto& item : items) {
        char buf[8];
        switch (item.kind) {
            case I2cItem::Kind::Start:
                tokens.push_back(inTransfer ? "Sr" : "S");
                inTransfer = true;
                break;
            case I2cItem::Kind::Stop:
                tokens.push_back("P");
                inTransfer = false;
                break;
            case I2cItem::Kind::Byte:
                std::snprintf(buf, sizeof buf, "%02X", item.value);
                tokens.push_back(buf);
                tokens.push_back(item.ack ? "A" : "N");
                break;
            case I2cItem::Kind::Idle:
                break;
        }
    }
    return tokens;
}

class I2CSigrok : public ::testing::TestWithParam<double> {};

TEST_P(I2CSigrok, RandomTrafficIsValidI2C) {
    if (!haveSigrok()) GTEST_SKIP() << "sigrok-cli is not installed";
    std::mt19937 rng(static_cast<unsigned>(GetParam()));
    const auto items = veltra::sim::randomI2cTraffic(rng, 60);
    veltra::sim::Waveform wave(16e6);
    veltra::sim::I2cBus bus(wave, GetParam());
    bus.idlePeriods(2);
    bus.send(items);
    bus.idlePeriods(2);
    EXPECT_EQ(sigrokTokens(wave.podBytes(), 16e6), sentTokens(items));
}

INSTANTIATE_TEST_SUITE_P(Clocks, I2CSigrok, ::testing::Values(100e3, 400e3),
                         [](const auto& p) { return std::to_string(int(p.param / 1000)) + "kHz"; });

}  // namespace
