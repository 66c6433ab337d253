// The recordings of real full-speed USB devices in tests/data/usb-real (one
// byte a sample at 24 MHz, D+ 0x10 and D- 0x20), repeated to fill a bench's
// samples.
#ifndef VELTRA_BENCH_USB_RECORDING_H
#define VELTRA_BENCH_USB_RECORDING_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace veltra::bench {

// `samples` bytes of the recording `name`, repeated; the idle bus (J) after
// the last whole repetition. VELTRA_USB_RECORDINGS names the folder. A
// recording that cannot be read ends the bench: its rows would otherwise
// time the idle bus under the recording's name.
inline std::vector<std::uint8_t> RepeatedUsbRecording(const std::string& name,
                                                      std::size_t samples) {
    const std::string path = std::string(VELTRA_USB_RECORDINGS) + "/" + name + "-24mhz.raw";
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> once{std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>()};
    if (once.empty()) {
        std::fprintf(stderr, "cannot read the recording %s\n", path.c_str());
        std::exit(EXIT_FAILURE);
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(samples);
    while (!once.empty() && bytes.size() < samples)
        bytes.insert(bytes.end(), once.begin(), once.end());
    bytes.resize(samples, 0x10);
    return bytes;
}

}  // namespace veltra::bench

#endif  // VELTRA_BENCH_USB_RECORDING_H
