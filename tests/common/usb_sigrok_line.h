// A packet of the USB synthesiser's record as sigrok's usb_packet decoder
// prints it: "IN ADDR 3 EP 1", "SOF 17", "DATA0 [ 01 02 ]", "ACK".
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "sim/usb.h"

namespace veltra::test {

// Gives sigrok's name for each of the nine PIDs the synthesiser records; any other value falls out
// of the switch as "?", so an unexpected packet still makes a line that differs from sigrok's.
inline const char* usbPidName(std::uint8_t pid) {
    namespace usbpid = veltra::sim::usbpid;
    switch (pid) {
        case usbpid::Setup:
            return "SETUP";
        case usbpid::Out:
            return "OUT";
        case usbpid::In:
            return "IN";
        case usbpid::Sof:
            return "SOF";
        case usbpid::Data0:
            return "DATA0";
        case usbpid::Data1:
            return "DATA1";
        case usbpid::Ack:
            return "ACK";
        case usbpid::Nak:
            return "NAK";
        case usbpid::Stall:
            return "STALL";
    }
    return "?";
}

// Tokens add their address and endpoint, SOF its frame number, and DATA0/DATA1 each byte as two
// upper-case hex digits between brackets (bytes 1 and 2 give "DATA0 [ 01 02 ]", no bytes give
// "DATA0 [ ]"); handshakes and "?" stay a bare name.
inline std::string sigrokPacketLine(const veltra::sim::UsbPacketRecord& r) {
    namespace usbpid = veltra::sim::usbpid;
    char buf[32];
    std::string s = usbPidName(r.pid);
    if (r.pid == usbpid::Setup || r.pid == usbpid::Out || r.pid == usbpid::In) {
        std::snprintf(buf, sizeof buf, " ADDR %u EP %u", r.address, r.endpoint);
        s += buf;
    } else if (r.pid == usbpid::Sof) {
        s += " " + std::to_string(r.frame);
    } else if (r.pid == usbpid::Data0 || r.pid == usbpid::Data1) {
        s += " [";
        for (std::uint8_t b : r.data) {
            std::snprintf(buf, sizeof buf, " %02X", b);
            s += buf;
        }
        s += " ]";
    }
    return s;
}

}  // namespace veltra::test
