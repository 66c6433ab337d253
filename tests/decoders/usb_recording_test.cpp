// DecodeUSB and USBDecode on recordings of real full-speed devices
// (tests/data/usb-real): lines whose D+ and D- cross a sample apart, edges
// that wobble by a sample and a bus clock off nominal. Every packet of the
// recording's list comes out, in order, with its fields and bytes.
#include "../common/usb_recording.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "decoder_fixture.h"
#include "veltra.h"

namespace {

using namespace veltra::test;

enum class Decoder { DecodeUsb, UsbDecode };

class UsbRecording : public DecoderTest,
                     public ::testing::WithParamInterface<std::tuple<const char*, Decoder>> {
  protected:
    // D+ 0x10 and D- 0x20 at 24 MHz (rate code 247), SOFs shown, hex bytes.
    std::string decodeUsb(const std::vector<std::uint8_t>& samples) {
        std::vector<std::uint32_t> words(samples.begin(), samples.end());
        useBuffer(words);
        const auto n = static_cast<std::int32_t>(words.size());
        EXPECT_EQ(DecodeUSB(words.data(), out.c_str(), 0, n, n, 999, 999, 4, 5, 1, 247, 1, 1, 1, 1,
                            nullptr, nullptr, error),
                  1)
            << error;
        return output();
    }
    // usb.txt goes to the current folder: a folder of the test's own.
    std::string usbDecode(const std::vector<std::uint8_t>& samples) {
        const std::filesystem::path saved = std::filesystem::current_path();
        const std::filesystem::path dir = tempPath("usbdecode");
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
        std::vector<std::uint8_t> array(1 << 20);
        const auto n = static_cast<std::int32_t>(samples.size());
        USBDecode(samples.data(), n, 999, 999, array.data(),
                  static_cast<std::int32_t>(array.size()), 0, n, 4, 5, 1, 247, 1);
        const std::string text = lfText(readFile("usb.txt"));
        std::filesystem::current_path(saved);
        std::filesystem::remove_all(dir);
        return text;
    }
};

TEST_P(UsbRecording, EveryPacketOfTheListInOrder) {
    const auto [name, decoder] = GetParam();
    const std::vector<std::uint8_t> samples = usbRecordingSamples(name);
    const std::vector<std::string> want = usbRecordingPackets(name);
    ASSERT_GT(samples.size(), 90'000u);
    ASSERT_GT(want.size(), 100u);
    const std::string text =
        decoder == Decoder::DecodeUsb ? decodeUsb(samples) : usbDecode(samples);
    EXPECT_EQ(usbPacketLines(text), want);
}

INSTANTIATE_TEST_SUITE_P(RealDevices, UsbRecording,
                         ::testing::Combine(::testing::Values("cp2102-setup-fs", "failed-setup-fs"),
                                            ::testing::Values(Decoder::DecodeUsb,
                                                              Decoder::UsbDecode)),
                         [](const auto& p) {
                             std::string n = std::get<0>(p.param);
                             for (char& c : n)
                                 if (c == '-') c = '_';
                             return n + (std::get<1>(p.param) == Decoder::DecodeUsb ? "_DecodeUSB"
                                                                                    : "_USBDecode");
                         });

}  // namespace
