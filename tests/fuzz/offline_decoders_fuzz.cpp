// Every offline decoder over a random SampleWord buffer with random and
// extreme arguments: ranges and counts at INT32_MIN, INT32_MAX and around 0,
// channel numbers beyond 31, unknown rate codes, word widths and line
// lengths out of their range, with and without a packet presenter. The
// decoders must neither fault nor read outside BigBufferLength, and a decode
// that reports success leaves a file whose length is the text offset it
// counted.
//
// Input: byte 0 picks the decoder and whether the presenter runs, bytes 1
// to 24 pick the arguments, the rest is the buffer (4 bytes a word, at most
// 4,096 words).
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <vector>

#include "capture/capture_state.h"
#include "decoders/decode_state.h"
#include "presenter_fuzz_util.h"
#include "veltra.h"

namespace {

using veltra::fuzz::require;

constexpr std::size_t kArgBytes = 24;
constexpr std::size_t kMaxWords = 4096;

// A protocol file that watches signals 3 and 5, frames at events and prints
// every packet: the presenter takes part in every decode that feeds it.
constexpr char kProtocol[] =
    "[PROTOCOL]\nNAME = P\n[START]\nTYPE = EVENT\nEVENT = 1\n[END]\nTYPE = EVENT\nEVENT = 2\n"
    "[PROTOCOL]\nNAME = Q\n[START]\nTYPE = SIGNAL\nEVENT = 31H\n[END]\nTYPE = SIGNAL\nEVENT = 50H\n"
    "[FIELDS]\nFIELDS\nB.8.H\n";

// Argument k as a signed number: the extremes and small values most of the
// time, any 32-bit value otherwise.
class Args {
  public:
    Args(const std::uint8_t* bytes, std::size_t words)
        : b_(bytes), words_(static_cast<std::int32_t>(words)) {}

    std::int32_t at(std::size_t k) const {
        const std::uint8_t v = b_[k % kArgBytes];
        switch (v & 7) {
            case 0:
                return std::numeric_limits<std::int32_t>::min();
            case 1:
                return std::numeric_limits<std::int32_t>::max();
            case 2:
                return -static_cast<std::int32_t>(v >> 3);
            case 3:
                return static_cast<std::int32_t>(v >> 3);
            case 4:
                return words_ - static_cast<std::int32_t>(v >> 3);
            case 5:
                return words_ + static_cast<std::int32_t>(v >> 3);
            default: {
                std::uint32_t x = 0;
                for (std::size_t i = 0; i < 4; ++i) x = x << 8 | b_[(k + 7 * i + 1) % kArgBytes];
                return static_cast<std::int32_t>(x);
            }
        }
    }
    std::uint32_t u(std::size_t k) const { return static_cast<std::uint32_t>(at(k)); }
    // A RateCode: mostly one of the table, sometimes any number.
    std::int32_t rate(std::size_t k) const {
        static constexpr std::int32_t kCodes[] = {17, 27, 37, 47, 67, 87, 127, 167, 247};
        const std::uint8_t v = b_[k % kArgBytes];
        return v < 240 ? kCodes[v % 9] : at(k + 1);
    }
    // Small numbers for what selects a line or a mode.
    std::uint32_t small(std::size_t k, std::uint32_t n) const { return b_[k % kArgBytes] % n; }

  private:
    const std::uint8_t* b_;
    std::int32_t words_;
};

// USBDecode writes usb.txt in the current folder: it runs in a folder of its
// own, and the harness returns to where it was (libFuzzer's paths are
// relative to it).
class InTempFolder {
  public:
    InTempFolder() : back_(::open(".", O_RDONLY | O_DIRECTORY)) {
        static const std::string dir = [] {
            const auto d = std::filesystem::temp_directory_path() /
                           ("veltra_decoders_fuzz_" + std::to_string(::getpid()));
            std::filesystem::create_directories(d);
            return d.string();
        }();
        if (back_ < 0 || ::chdir(dir.c_str()) != 0) std::abort();
    }
    ~InTempFolder() {
        if (::fchdir(back_) != 0) std::abort();
        ::close(back_);
    }
    InTempFolder(const InTempFolder&) = delete;
    InTempFolder& operator=(const InTempFolder&) = delete;

  private:
    int back_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static veltra::fuzz::InputFile output;
    static veltra::fuzz::InputFile packets;
    static veltra::fuzz::InputFile protocolFile;
    static const char* protocolPath =
        protocolFile.fill(reinterpret_cast<const std::uint8_t*>(kProtocol), sizeof kProtocol - 1);
    if (size < 1 + kArgBytes) return 0;
    veltra::fuzz::QuietStdout quiet;

    const std::uint8_t pick = data[0];
    const std::size_t words = std::min(kMaxWords, (size - 1 - kArgBytes) / 4);
    // Exactly as long as BigBufferLength says, so AddressSanitizer sees any
    // read past it.
    std::vector<std::uint32_t> buffer(words);
    if (words) std::memcpy(buffer.data(), data + 1 + kArgBytes, words * 4);
    const Args a(data + 1, words);

    const veltra::CaptureState saved = veltra::gCapture;
    veltra::gCapture.sampleBuffer = buffer.empty() ? nullptr : buffer.data();
    veltra::gCapture.bigBufferLength = static_cast<std::uint32_t>(words);
    veltra::gCapture.triggerIndex = a.u(23);

    const char* out = output.fill(nullptr, 0);
    const char* pkt = packets.fill(nullptr, 0);
    const char* proto = (pick & 0x80) ? protocolPath : nullptr;
    const std::uint32_t* s = buffer.empty() ? nullptr : buffer.data();
    char error[2000] = "";
    const std::int32_t first = a.at(0), end = a.at(1);
    std::int32_t result = 0;
    bool framed = true;  // the decoder writes through the frame's text offset
    switch (pick % 12) {
        case 0:
            result = DecodeUSB(s, out, first, end, a.at(2), a.at(3), a.at(4), a.at(5), a.at(6),
                               a.small(7, 2), a.rate(8), a.small(9, 2), a.small(10, 3),
                               a.small(11, 2), a.small(12, 2), proto, pkt, error);
            break;
        case 1: {
            std::uint8_t bytes[64];
            // Bytes of the buffer: up to four a word.
            std::vector<std::uint8_t> raw(words * 4);
            if (words) std::memcpy(raw.data(), buffer.data(), raw.size());
            const auto count =
                std::min<std::int32_t>(a.at(2), static_cast<std::int32_t>(raw.size()));
            const InTempFolder folder;
            USBDecode(raw.empty() ? nullptr : raw.data(), count, a.at(3), a.at(4), bytes,
                      static_cast<std::int32_t>(a.small(13, 65)), first, end, a.at(5), a.at(6),
                      a.small(7, 2), a.rate(8), a.small(9, 2));
            framed = false;
            break;
        }
        case 2:
            DecodeSPI(s, out, first, end, a.rate(2), a.u(3), a.u(4), a.u(5), a.u(6), a.u(7), a.u(8),
                      a.small(9, 3), a.small(10, 3), a.small(11, 2), a.at(12), proto, pkt, error);
            framed = false;
            break;
        case 3:
            result = DecodeSPIVariable(s, out, first, end, a.rate(2), a.u(3), a.u(4), a.u(5),
                                       a.u(6), a.u(7), a.u(8), a.small(9, 3), a.small(10, 3),
                                       a.small(11, 2), a.at(12), a.at(13), proto, pkt, error);
            break;
        case 4:
            result = DecodeI2C(s, out, first, end, a.rate(2), a.u(3), a.u(4), a.at(5), a.at(6),
                               a.at(7), a.at(8), proto, pkt, error);
            break;
        case 5:
            result =
                DecodeCAN(s, out, first, end, static_cast<std::uint32_t>(a.rate(2)), a.u(3), a.u(4),
                          a.u(5), a.u(6), a.at(7), a.at(8), a.at(9), proto, pkt, error);
            break;
        case 6:
            result = Decode1Wire(s, out, first, end, a.rate(2), a.u(3), a.at(4), a.at(5), a.at(6),
                                 proto, pkt, error);
            break;
        case 7:
            result = DecodeParallel(s, out, first, end, a.rate(2), a.u(3), a.u(4), a.u(5), a.at(6),
                                    a.u(7), a.u(8), a.at(9), proto, pkt, error);
            break;
        case 8:
            result = DecodeSerial(s, out, first, end, static_cast<std::uint32_t>(a.rate(2)), a.u(3),
                                  a.u(4), a.u(5), a.u(6), a.u(7), a.u(8), a.u(9), a.small(10, 40),
                                  a.u(11), a.u(12), a.u(13), a.at(14), proto, pkt, error);
            break;
        case 9:
            result =
                DecodeI2S(s, out, first, end, static_cast<std::uint32_t>(a.rate(2)), a.u(3),
                          a.at(4), a.u(5), a.u(6), a.u(7), a.u(8), a.u(9), a.u(10), a.small(11, 40),
                          a.u(12), a.u(13), a.u(14), a.at(15), proto, pkt, error);
            break;
        case 10:
            result = DecodeASYNC(s, out, first, end, a.rate(2), a.u(3), a.u(4), a.small(5, 6),
                                 a.u(6), a.u(7), a.u(8), a.u(9), a.at(10), proto, pkt, error);
            break;
        default:
            result =
                DecodePS2(s, out, first, end, a.rate(2), a.u(3), a.u(4), a.u(5), proto, pkt, error);
            break;
    }
    require(std::memchr(error, '\0', sizeof error) != nullptr);
    if (framed && result == 1) {
        require(std::filesystem::file_size(out) == veltra::DecodeTextOffset);
    }
    veltra::gCapture = saved;
    return 0;
}
