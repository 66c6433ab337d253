// The pod images run in the 8051 simulator: the hello byte, GO and STOP, the
// status reads, the generator start and the EEPROM request. See s51_runner.h
// for how a script stands in for the FX2's hardware.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "firmware/firmware_images.h"
#include "image_params.h"
#include "s51_runner.h"

namespace fw = veltra::firmware;
using veltra::test::allImages;
using veltra::test::imageParamName;
using veltra::test::runImage;
using veltra::test::S51Result;
using veltra::test::S51Script;

namespace {

// FX2 addresses, as the test sees them.
constexpr uint16_t WAVEDATA = 0xE400;
constexpr uint16_t IFCONFIG = 0xE601;
constexpr uint16_t EP2FIFOCFG = 0xE618;
constexpr uint16_t EP6FIFOCFG = 0xE61A;
constexpr uint16_t I2CS = 0xE678;
constexpr uint16_t I2DAT = 0xE679;
constexpr uint16_t EP0BCH = 0xE68A;
constexpr uint16_t EP0BCL = 0xE68B;
constexpr uint16_t EP1OUTBC = 0xE68D;
constexpr uint16_t EP1INBC = 0xE68F;
constexpr uint16_t EP0CS = 0xE6A0;
constexpr uint16_t EP1INCS = 0xE6A2;
constexpr uint16_t EP2FIFOFLGS = 0xE6A7;
constexpr uint16_t EP6FIFOFLGS = 0xE6A9;
constexpr uint16_t GPIFIDLECS = 0xE6C1;
constexpr uint16_t USBIRQ = 0xE65D;
constexpr uint16_t SETUPDAT = 0xE6B8;
constexpr uint16_t GPIFTCB3 = 0xE6CE;
constexpr uint16_t EP0BUF = 0xE740;
constexpr uint16_t EP1INBUF = 0xE7C0;
constexpr uint8_t GPIFTRIG = 0xBB;

class S51 : public ::testing::Test {
  protected:
    void SetUp() override {
        if (veltra::test::s51Path().empty())
            GTEST_SKIP() << "s51 (Debian package sdcc-ucsim) is not installed";
    }

    static S51Result run(fw::ImageId id, const S51Script& s) { return run(fw::image(id), s); }
    static S51Result run(const uint8_t* image, const S51Script& s) {
        S51Result r = runImage(image, fw::kImageSize, s);
        EXPECT_TRUE(r.ok) << r.output;
        return r;
    }
    // Lets init finish (it arms EP1 OUT), then delivers a command.
    static S51Script& afterStart(S51Script& s) { return s.runToXramWrite(EP1OUTBC); }
};

class S51Hello : public S51, public ::testing::WithParamInterface<fw::ImageId> {};

TEST_P(S51Hello, FirstByteOnEp1InIsTheHelloByte) {
    S51Script s;
    s.runToXramWrite(EP1INBC)
        .snapshot("ep1in", EP1INBC, EP1INBC)
        .snapshot("buf", EP1INBUF, EP1INBUF);
    const S51Result r = run(GetParam(), s);
    EXPECT_EQ(r.at("buf", EP1INBUF), 0x55) << fw::imageName(GetParam());
    EXPECT_EQ(r.at("ep1in", EP1INBC), 1) << fw::imageName(GetParam());
}

INSTANTIATE_TEST_SUITE_P(AllImages, S51Hello, ::testing::ValuesIn(allImages()), imageParamName);

// GO {0x01, divider}: the waveform samples once every divider + 1 clocks of
// the internal 48 MHz interface clock, and a FIFO read into EP6 starts.
struct GoCase {
    fw::ImageId image;
    uint8_t divider;
    std::array<uint8_t, 3> lengthBranch;  // states 0 to 2
    std::array<uint8_t, 3> opcode;
    uint8_t fifoConfig;  // AUTOIN, and WORDWIDE for 16 channels
};

class S51Go : public S51, public ::testing::WithParamInterface<GoCase> {};

TEST_P(S51Go, SetsTheDividerAndStartsSampling) {
    const GoCase& c = GetParam();
    S51Script s;
    afterStart(s)
        .command({0x01, c.divider})
        .runToSfrWrite(GPIFTRIG)
        .snapshot("wave", WAVEDATA, WAVEDATA + 31)
        .snapshot("regs", IFCONFIG, IFCONFIG)
        .snapshot("fifo", EP6FIFOCFG, EP6FIFOCFG)
        .snapshot("count", GPIFTCB3, GPIFTCB3 + 3)
        .snapshot("trig", GPIFTRIG, GPIFTRIG, true);
    const S51Result r = run(c.image, s);
    for (int st = 0; st < 3; ++st) {
        EXPECT_EQ(r.at("wave", WAVEDATA + st), c.lengthBranch[st]) << "state " << st;
        EXPECT_EQ(r.at("wave", WAVEDATA + 8 + st), c.opcode[st]) << "state " << st;
    }
    EXPECT_EQ(r.at("wave", WAVEDATA + 16), 0x01) << "CTL0 strobe in the sample state";
    EXPECT_EQ(r.at("regs", IFCONFIG), 0xC2) << "internal 48 MHz clock, GPIF";
    EXPECT_EQ(r.at("fifo", EP6FIFOCFG), c.fifoConfig);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r.at("count", GPIFTCB3 + i), 0xFF);
    EXPECT_EQ(r.at("trig", GPIFTRIG), 0x06) << "FIFO read into EP6";
}

INSTANTIATE_TEST_SUITE_P(
    Dividers, S51Go,
    ::testing::Values(
        // 48 MHz: one state that samples and runs itself again.
        GoCase{fw::ImageId::Capture8, 0, {0xB8, 0x00, 0x00}, {0x03, 0x00, 0x00}, 0x08},
        // 24 MHz: sample, then one decision state back to the start.
        GoCase{fw::ImageId::Capture8, 1, {0x39, 0x00, 0x00}, {0x03, 0x01, 0x00}, 0x08},
        // 8 MHz: sample, wait 4 clocks, back.
        GoCase{fw::ImageId::Capture8, 5, {0x39, 0x04, 0x00}, {0x03, 0x00, 0x01}, 0x08},
        // 1 MHz
        GoCase{fw::ImageId::Capture8, 47, {0x39, 0x2E, 0x00}, {0x03, 0x00, 0x01}, 0x08},
        GoCase{fw::ImageId::Capture16, 5, {0x39, 0x04, 0x00}, {0x03, 0x00, 0x01}, 0x09},
        GoCase{fw::ImageId::Capture16, 23, {0x39, 0x16, 0x00}, {0x03, 0x00, 0x01}, 0x09}));

TEST_F(S51, NoDigitalImageSamplesAtItsOwnDividerByte) {
    std::vector<uint8_t> img(fw::image(fw::ImageId::NoDigital),
                             fw::image(fw::ImageId::NoDigital) + fw::kImageSize);
    img[fw::kRateDividerOffset] = 5;
    S51Script s;
    // It starts by itself (no GO comes when no digital channel is captured) ...
    s.runToSfrWrite(GPIFTRIG).snapshot("start", WAVEDATA, WAVEDATA + 7);
    // ... and a GO restarts it at the same rate, whatever divider it carries.
    s.command({0x01, 47}).runToSfrWrite(GPIFTRIG).snapshot("go", WAVEDATA, WAVEDATA + 7);
    const S51Result r = run(img.data(), s);
    EXPECT_EQ(r.at("start", WAVEDATA + 1), 4);
    EXPECT_EQ(r.at("go", WAVEDATA + 1), 4);
}

// The external clock modes (the README's table).
struct ClockCase {
    fw::ImageId image;
    uint8_t ifconfig;
    std::array<uint8_t, 5> lengthBranch;
    uint8_t logic0;  // the logic function of state 0: which RDY pin it watches
};

class S51Clock : public S51, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(S51Clock, GoStartsSamplingOnTheModesClock) {
    const ClockCase& c = GetParam();
    S51Script s;
    afterStart(s)
        .command({0x01, 0x01})
        .runToSfrWrite(GPIFTRIG)
        .snapshot("wave", WAVEDATA, WAVEDATA + 31)
        .snapshot("regs", IFCONFIG, IFCONFIG)
        .snapshot("trig", GPIFTRIG, GPIFTRIG, true);
    const S51Result r = run(c.image, s);
    for (int st = 0; st < 5; ++st)
        EXPECT_EQ(r.at("wave", WAVEDATA + st), c.lengthBranch[st]) << "state " << st;
    EXPECT_EQ(r.at("wave", WAVEDATA + 24), c.logic0);
    EXPECT_EQ(r.at("regs", IFCONFIG), c.ifconfig);
    EXPECT_EQ(r.at("trig", GPIFTRIG), 0x06);
}

INSTANTIATE_TEST_SUITE_P(Modes, S51Clock,
                         ::testing::Values(
                             // IFCLK pin, rising / falling: sample on every interface clock.
                             ClockCase{fw::ImageId::Clock1, 0x02, {0xB8, 0, 0, 0, 0}, 0x2D},
                             ClockCase{fw::ImageId::Clock4, 0x12, {0xB8, 0, 0, 0, 0}, 0x2D},
                             // RDY0 rising: wait while high, wait while low, sample.
                             ClockCase{fw::ImageId::Clock5, 0xC2, {0x01, 0x11, 0x38, 0, 0}, 0x00},
                             ClockCase{fw::ImageId::Clock6, 0xC2, {0x08, 0x0A, 0x38, 0, 0}, 0x00},
                             ClockCase{
                                 fw::ImageId::Clock7, 0xC2, {0x0B, 0x0A, 0x3B, 0x23, 0x39}, 0x00},
                             ClockCase{fw::ImageId::Clock8, 0xC2, {0x01, 0x11, 0x38, 0, 0}, 0x09},
                             ClockCase{fw::ImageId::Clock9, 0xC2, {0x08, 0x0A, 0x38, 0, 0}, 0x09}));

// After the hello byte the reads alternate: status (bit 0 running, bit 1 gaps
// seen), then the count of FIFO overflows. A FIFO that stays full counts once.
TEST_F(S51, StatusAndGapCountDuringACapture) {
    S51Script s;
    auto read = [&s](const std::string& label) {
        s.runToXramWrite(EP1INBC).snapshot(label, EP1INBUF, EP1INBUF);
    };
    read("hello");
    read("idle status");
    read("idle count");
    s.command({0x01, 0x05});
    read("status");
    read("count");
    s.setXram(EP6FIFOFLGS, {0x01});  // full
    read("status after full");
    read("count while still full");
    s.setXram(EP6FIFOFLGS, {0x00});
    read("status after drain");
    s.setXram(EP6FIFOFLGS, {0x01});
    read("count after second full");
    s.setXram(EP6FIFOFLGS, {0x00});
    s.command({0x00, 0x01});  // STOP
    read("status after stop");
    const S51Result r = run(fw::ImageId::Capture8, s);
    const struct {
        const char* label;
        uint8_t value;
    } expected[] = {
        {"hello", 0x55},
        {"idle status", 0x00},
        {"idle count", 0x00},
        {"status", 0x01},
        {"count", 0x00},
        {"status after full", 0x03},
        {"count while still full", 0x01},
        {"status after drain", 0x03},
        {"count after second full", 0x02},
        {"status after stop", 0x02},
    };
    for (const auto& e : expected) EXPECT_EQ(r.at(e.label, EP1INBUF), e.value) << e.label;
}

class S51Generator : public S51, public ::testing::WithParamInterface<fw::ImageId> {};

TEST_P(S51Generator, StartCommandLoadsTheWaveformRecordAndStartsOnEp2) {
    std::vector<uint8_t> cmd = {0x01};
    for (int i = 0; i < 32; ++i) cmd.push_back(static_cast<uint8_t>(0x40 + i * 3));
    S51Script s;
    afterStart(s)
        .command(cmd)
        .runToSfrWrite(GPIFTRIG)
        .snapshot("wave", WAVEDATA + 32, WAVEDATA + 63)
        .snapshot("fifo", EP2FIFOCFG, EP2FIFOCFG)
        .snapshot("trig", GPIFTRIG, GPIFTRIG, true);
    const S51Result r = run(GetParam(), s);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(r.at("wave", WAVEDATA + 32 + i), cmd[1 + i]) << "record byte " << i;
    EXPECT_EQ(r.at("fifo", EP2FIFOCFG), GetParam() == fw::ImageId::Generator16 ? 0x11 : 0x10);
    EXPECT_EQ(r.at("trig", GPIFTRIG), 0x00) << "FIFO write from EP2";
}

// The generator's status reads give the status byte every time (the host
// reads two and keeps the second). The GPIF waveform ends when EP2 runs
// empty: the program starts it again once data is back, and counts the times
// it ran dry after data had flowed. While idle the outputs hold their value.
TEST_P(S51Generator, StatusEveryReadAndRestartWhenDataIsBack) {
    std::vector<uint8_t> cmd(33, 0x01);
    S51Script s;
    auto read = [&s](const std::string& label) {
        s.runToXramWrite(EP1INBC).snapshot(label, EP1INBUF, EP1INBUF);
    };
    afterStart(s).snapshot("init", GPIFIDLECS, GPIFIDLECS);
    read("hello");
    read("idle 1");
    read("idle 2");
    s.command(cmd).runToSfrWrite(GPIFTRIG);
    read("playing 1");
    read("playing 2");
    // The waveform ended with data in EP2: it is started again.
    s.setSfr(GPIFTRIG, 0x80).setXram(EP2FIFOFLGS, {0x00}).runToSfrWrite(GPIFTRIG);
    s.snapshot("restart", GPIFTRIG, GPIFTRIG, true);
    // It ended because EP2 ran empty: a gap.
    s.setSfr(GPIFTRIG, 0x80).setXram(EP2FIFOFLGS, {0x02});
    read("dry 1");
    read("dry 2");
    const S51Result r = run(GetParam(), s);
    EXPECT_EQ(r.at("init", GPIFIDLECS), 0x01) << "outputs driven while idle";
    const struct {
        const char* label;
        uint8_t value;
    } expected[] = {
        {"hello", 0x55},     {"idle 1", 0x00},    {"idle 2", 0x00},
        {"playing 1", 0x01}, {"playing 2", 0x01}, {"dry 2", 0x03},
    };
    for (const auto& e : expected) EXPECT_EQ(r.at(e.label, EP1INBUF), e.value) << e.label;
    EXPECT_EQ(r.at("restart", GPIFTRIG), 0x00) << "FIFO write from EP2 again";
}

INSTANTIATE_TEST_SUITE_P(Widths, S51Generator,
                         ::testing::Values(fw::ImageId::Generator8, fw::ImageId::Generator16),
                         imageParamName);

// Vendor request 0xA2. The I2C controller is played by a status register that
// always says "done, acknowledged", and by a data register that keeps the
// last byte written: so a read returns the device's read address, 0xA3.
TEST_F(S51, EepromImageReadsTheRequestedBytes) {
    S51Script s;
    s.setXram(EP1INCS, {0x02})  // hello not taken: keep EP1 out of the way
        .setXram(I2CS, {0x03})
        .setXram(SETUPDAT, {0xC0, 0xA2, 0x60, 0x00, 0x00, 0x00, 0x04, 0x00})
        .setXram(USBIRQ, {0x01})
        .runToXramWrite(EP0BCL)
        .snapshot("ep0", EP0BUF, EP0BUF + 3)
        .snapshot("count", EP0BCH, EP0BCL);
    const S51Result r = run(fw::ImageId::EepromAccess, s);
    EXPECT_EQ(r.at("count", EP0BCH), 0);
    EXPECT_EQ(r.at("count", EP0BCL), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r.at("ep0", EP0BUF + i), 0xA3);
}

TEST_F(S51, EepromImageWritesEachByteAtItsAddress) {
    S51Script s;
    s.setXram(EP1INCS, {0x02})
        .setXram(I2CS, {0x03})
        .setXram(EP0CS, {0x00})
        .setXram(SETUPDAT, {0x40, 0xA2, 0xFF, 0x01, 0x00, 0x00, 0x02, 0x00})
        .setXram(USBIRQ, {0x01})
        .runToXramWrite(EP0BCL)  // the program arms EP0 for the data packet
        .setXram(EP0BUF, {0x11, 0x22})
        .setXram(EP0BCL, {0x02});
    // Device address, address high, address low, data; then the end-of-write
    // poll addresses the device again.
    const std::vector<uint8_t> wire = {0xA2, 0x01, 0xFF, 0x11, 0xA2, 0xA2, 0x02, 0x00, 0x22, 0xA2};
    for (std::size_t i = 0; i < wire.size(); ++i)
        s.runToXramWrite(I2DAT).snapshot("i2c" + std::to_string(i), I2DAT, I2DAT);
    const S51Result r = run(fw::ImageId::EepromAccess, s);
    for (std::size_t i = 0; i < wire.size(); ++i)
        EXPECT_EQ(r.at("i2c" + std::to_string(i), I2DAT), wire[i]) << "I2C byte " << i;
}

}  // namespace
