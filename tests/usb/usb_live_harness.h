// Shared by the USB live-decoder tests: runs the decoder over a synthesised
// stream exactly as the plug-in's worker thread does, and builds the text
// that the decoder must print for the packets that the synthesiser sent.
#pragma once

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../common/capture_output.h"
#include "../common/window_feed.h"
#include "sim/usb.h"
#include "usb_live_decoder.h"

namespace usbtest {

using veltra::sim::UsbPacketRecord;
using veltra::sim::UsbSpeed;
namespace usbpid = veltra::sim::usbpid;
using veltra::usb::LiveDecoder;
using veltra::usb::LiveOptions;
using veltra::usb::LiveOutput;

constexpr std::size_t kBlock = 65'536;

using Capture = veltra::test::CaptureOutput;

// The stream as the worker thread sees it: the first half of the window
// pre-filled with 0x01, then block after block into the second half, each
// followed by a decode and the move of the second half into the first. The
// stream is padded with idle blocks so that every packet in it is decoded.
// setUp(decoder) comes before the reset (the test switches), afterBlock(
// decoder) after each block's decode.
template <typename SetUp, typename AfterBlock>
std::string runStreamWith(const std::vector<std::uint8_t>& stream, const LiveOptions& options,
                          std::uint8_t idle, SetUp setUp, AfterBlock afterBlock) {
    Capture out;
    auto decoder = std::make_unique<LiveDecoder>(out);
    setUp(*decoder);
    decoder->reset(options);
    std::uint8_t* w = decoder->window();
    std::memset(w, 0x01, kBlock);
    veltra::test::feedWindowStream(
        stream, kBlock, idle, [&] { return w + kBlock; },
        [&] {
            decoder->decode();
            afterBlock(*decoder);
            std::memcpy(w, w + kBlock, kBlock);
        });
    return out.all;
}

inline std::string runStream(const std::vector<std::uint8_t>& stream, const LiveOptions& options,
                             std::uint8_t idle, bool wideBits = true) {
    return runStreamWith(
        stream, options, idle, [&](LiveDecoder& d) { d.setWideBits(wideBits); },
        [](LiveDecoder&) {});
}

inline std::string fmt(const char* f, double v) {
    char t[64];
    std::snprintf(t, sizeof t, f, v);
    return t;
}
inline std::string fmtInt(const char* f, unsigned v) {
    char t[64];
    std::snprintf(t, sizeof t, f, v);
    return t;
}

// The name of a standard request as the live decoder prints it.
inline std::string requestText(const std::vector<std::uint8_t>& d) {
    if (d.size() < 8) return "";
    const unsigned value = d[2] | (d[3] << 8), index = d[4] | (d[5] << 8),
                   length = d[6] | (d[7] << 8);
    switch (d[1]) {
        case 0:
            return ",GET_STATUS";
        case 1:
            return ",CLEAR_FEATURE";
        case 3:
            return ",SET_FEATURE";
        case 5:
            return fmtInt(",SET_ADDRESS %d", value);
        case 6: {
            static const char* kTypes[] = {"", "DEVICE", "CONFIG", "STRING"};
            const unsigned type = value >> 8;
            return std::string(",GET DESCRIPTOR ") + (type >= 1 && type <= 3 ? kTypes[type] : "") +
                   fmtInt(",Length:%d", length);
        }
        case 7:
            return ",SET_DESCRIPTOR";
        case 8:
            return ",GET_CONFIGURATION";
        case 9:
            return fmtInt(",SET_CONFIGURATION %d", value);
        case 10:
            return ",GET_INTERFACE";
        case 11:
            return fmtInt(",SET_INTERFACE Alt Setting:%d", value) + fmtInt("  Interface:%d", index);
        case 12:
            return ",SYNC_FRAME";
        default:
            return "";
    }
}

// The text that the decoder must print for the packets sent, the stream's
// sample 0 being the sample number 65,536 (after the pre-filled half).
inline std::string expectedText(const std::vector<UsbPacketRecord>& sent, const LiveOptions& o) {
    const double rate = o.fullSpeed ? 24e6 : 8e6;
    std::string s;
    bool setup = false;
    unsigned address = 0, endpoint = 0;
    auto pass = [&] {
        return (o.endpointFilter == 999 || o.endpointFilter == endpoint) &&
               (o.addressFilter == 999 || o.addressFilter == address);
    };
    auto time = [&](const UsbPacketRecord& r) {
        if (o.timestamps) s += fmt("%f", static_cast<double>(r.startSample) / rate);
    };
    for (const auto& r : sent) {
        switch (r.pid) {
            case usbpid::Setup:
            case usbpid::Out:
            case usbpid::In:
                address = r.address;
                endpoint = r.endpoint;
                if (pass()) {
                    if (r.pid == usbpid::Setup) {
                        s += " \n";
                        time(r);
                        s += ",SETUP";
                    } else {
                        time(r);
                        s += r.pid == usbpid::Out ? ", OUT " : ", IN  ";
                    }
                    s += fmtInt(",Add:%d", address) + fmtInt(",EndPoint:%d", endpoint);
                }
                setup = r.pid == usbpid::Setup;
                break;
            case usbpid::Sof:
                if (o.showSof) {
                    s += "\n";
                    time(r);
                    s += fmtInt(",SOF %d", r.frame);
                    // The next token follows on the line: with its time stamp,
                    // a separator keeps the time apart from the frame number.
                    if (o.timestamps) s += ",";
                }
                setup = false;
                break;
            case usbpid::Data0:
            case usbpid::Data1:
                if (setup && pass()) s += requestText(r.data);
                setup = false;
                if (pass()) {
                    s += r.pid == usbpid::Data0 ? ",DATA0" : ",DATA1";
                    for (std::uint8_t b : r.data) {
                        if (o.raw)
                            s += fmtInt("<%02X>", b);
                        else
                            s += fmtInt(o.decimal ? ",%03d" : ",%02X", b);
                    }
                }
                break;
            case usbpid::Ack:
                if (pass()) s += ",ACK\n";
                break;
            case usbpid::Nak:
                if (pass()) s += ",NAK\n";
                break;
            case usbpid::Stall:
                if (pass()) s += ",STALL \n";
                break;
        }
    }
    return s;
}

}  // namespace usbtest
