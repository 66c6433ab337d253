// The recordings of real full-speed USB traffic in tests/data/usb-real (see
// the README there): their samples, their packet lists, and the text of any
// of the USB decoders turned into the lines of such a list.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace veltra::test {

inline std::string usbRecordingPath(const std::string& file) {
    return std::string(VELTRA_USB_RECORDINGS) + "/" + file;
}

// One byte a sample: D+ 0x10, D- 0x20, at 24 MHz.
inline std::vector<std::uint8_t> usbRecordingSamples(const std::string& name) {
    std::ifstream in(usbRecordingPath(name + "-24mhz.raw"), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Its packet list, one packet a line ("IN ADDR 2 EP 0", "DATA0 [ 41 00 ]").
inline std::vector<std::string> usbRecordingPackets(const std::string& name) {
    std::ifstream in(usbRecordingPath(name + "-packets.txt"), std::ios::binary);
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!line.empty()) out.push_back(line);
    }
    return out;
}

// The packets of a USB decoder's text in the lines of a packet list: any of
// the three decoders, with SOFs shown, data bytes in hexadecimal and no
// time stamps. Request names are passed over; a mark of a packet that is not
// whole, an unknown PID and a bus reset each make a line of their own, so
// that they show as a difference.
inline std::vector<std::string> usbPacketLines(std::string text) {
    for (char& c : text)
        if (c == ',') c = ' ';
    std::vector<std::string> out;
    std::istringstream words(text);
    std::string w;
    bool data = false;
    auto add = [&](const std::string& line) {
        if (data) out.back() += " ]";
        data = false;
        out.push_back(line);
    };
    auto hexByte = [](const std::string& s) {
        return s.size() == 2 && std::isxdigit(static_cast<unsigned char>(s[0])) &&
               std::isxdigit(static_cast<unsigned char>(s[1]));
    };
    while (words >> w) {
        unsigned v;
        char tail;
        if (w == "SETUP" || w == "OUT" || w == "IN") {
            add(w);
        } else if (!out.empty() && std::sscanf(w.c_str(), "Add:%u%c", &v, &tail) == 1) {
            out.back() += " ADDR " + std::to_string(v);
        } else if (!out.empty() && std::sscanf(w.c_str(), "EndPoint:%u%c", &v, &tail) == 1) {
            out.back() += " EP " + std::to_string(v);
        } else if (w == "SOF") {
            words >> v;
            add("SOF " + std::to_string(v));
        } else if (w.size() >= 5 && (w.ends_with("DATA0") || w.ends_with("DATA1"))) {
            // A request name may run into the DATA packet's name ("Length:18DATA0").
            add(w.substr(w.size() - 5) + " [");
            data = true;
        } else if (w == "ACK" || w == "NAK" || w == "STALL") {
            add(w);
        } else if (w == "CRC") {
            add("CRC ERROR");
            words >> w;
        } else if (w == "RESET" || w == "Invalid") {
            add(w);
        } else if (data && hexByte(w)) {
            out.back() += " " + w;
        } else if (data) {
            out.back() += " ]";
            data = false;
        }
    }
    if (data) out.back() += " ]";
    return out;
}

}  // namespace veltra::test
