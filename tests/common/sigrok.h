// Running Debian's sigrok-cli from a test: an independent protocol decoder
// that confirms synthesised waveforms are valid bus traffic. Tests skip
// (GTEST_SKIP) when it is not installed.
#pragma once

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace veltra::test {

inline bool haveSigrok() {
    return std::system("sigrok-cli --version >/dev/null 2>&1") == 0;
}

inline std::string runCommand(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return {};
    std::string out;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe.get())) > 0) out.append(buf.data(), n);
    return out;
}

// Writes the samples (one byte each for channels D0-D7 of sigrok's binary
// input; with 16 channels two bytes each, low byte first) to a temporary
// file, runs sigrok-cli with the decoder arguments given (e.g.
// "-P can:can_rx=D2:nominal_bitrate=500000 -A can") and returns all it
// printed, standard error included. tag names the file (unique per test).
inline std::string sigrokOutput(const std::vector<std::uint8_t>& samples, double rate,
                                const std::string& decoderArgs, const std::string& tag,
                                int channels = 8) {
    const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                             "/veltra_" + tag + "_" + std::to_string(::getpid()) + ".bin";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()),
               static_cast<std::streamsize>(samples.size()));
    const std::string out =
        runCommand("sigrok-cli -I binary:numchannels=" + std::to_string(channels) +
                   ":samplerate=" + std::to_string(static_cast<long long>(rate)) + " -i " + path +
                   " " + decoderArgs + " 2>&1");
    std::remove(path.c_str());
    return out;
}

// sigrokOutput's annotation lines with the "decoder-name: " prefix removed.
// Lines that sigrok prints for other reasons (warnings, errors) are returned
// as they are.
inline std::vector<std::string> sigrokAnnotations(const std::vector<std::uint8_t>& samples,
                                                  double rate, const std::string& decoderArgs,
                                                  const std::string& tag, int channels = 8) {
    const std::string out = sigrokOutput(samples, rate, decoderArgs, tag, channels);
    std::vector<std::string> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        const auto colon = line.find(": ");
        lines.push_back(colon == std::string::npos ? line : line.substr(colon + 2));
    }
    return lines;
}

// The low byte of each SampleWord: channels 0-7 as sigrok's D0-D7.
inline std::vector<std::uint8_t> lowBytes(const std::vector<std::uint32_t>& words) {
    std::vector<std::uint8_t> out(words.size());
    for (std::size_t i = 0; i < words.size(); ++i) out[i] = static_cast<std::uint8_t>(words[i]);
    return out;
}

// The low two bytes of each SampleWord, low byte first: channels 0-15 as
// sigrok's D0-D15 (with channels = 16).
inline std::vector<std::uint8_t> lowTwoBytes(const std::vector<std::uint32_t>& words) {
    std::vector<std::uint8_t> out(2 * words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        out[2 * i] = static_cast<std::uint8_t>(words[i]);
        out[2 * i + 1] = static_cast<std::uint8_t>(words[i] >> 8);
    }
    return out;
}

}  // namespace veltra::test
