// Shared by the CAN live-decoder tests: runs a decoder over a synthesised
// stream exactly as the plug-in's worker thread does, and builds the text
// that the decoder must print for the frames that the synthesiser sent.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../common/capture_output.h"
#include "../common/window_feed.h"
#include "can_live_decoder.h"
#include "sim/can.h"

namespace cantest {

using veltra::can::LiveDecoder;
using veltra::can::LiveOptions;
using veltra::can::LiveOutput;
using veltra::sim::CanBus;
using veltra::sim::CanFrame;
using veltra::sim::CanRecord;
using veltra::sim::Waveform;

constexpr std::size_t kBlock = 65'536;
constexpr double kRate = 8e6;

using Capture = veltra::test::CaptureOutput;

// The stream as the worker thread sees it: block after block into the
// second half, each followed by a decode and the move of the second half
// into the first. Idle (recessive) blocks follow, so that every frame in the
// stream is decoded. The header is not part of the result.
inline std::string runStream(const std::vector<std::uint8_t>& stream, const LiveOptions& options) {
    Capture out;
    auto decoder = std::make_unique<LiveDecoder>(out);
    decoder->reset(options);
    out.all.clear();
    veltra::test::feedWindowStream(
        stream, kBlock, 0xFF, [&] { return decoder->window().secondHalf(); },
        [&] {
            decoder->decode();
            decoder->window().advance();
        });
    return out.all;
}

inline std::string fmt(const char* f, unsigned v) {
    char t[64];
    std::snprintf(t, sizeof t, f, v);
    return t;
}

// One frame's text, the stream's sample 0 being sample number 65,536.
inline std::string frameText(const CanRecord& r, const LiveOptions& o) {
    const CanFrame& f = r.frame;
    const bool csv = o.csv, spaced = !csv && o.spaced, plain = !csv && !spaced;
    std::string s;
    if (o.timestamps) {
        char t[64];
        std::snprintf(t, sizeof t, "\n%f", static_cast<double>(r.startSample) / kRate);
        s += t;
        s += csv ? "," : " ";
    }
    const char* id = f.extended ? "%08X" : "%03X";
    const unsigned rtr = f.remote ? 1 : 0, control = f.dlc;
    if (csv)
        s += fmt(id, f.id) + fmt(",%d", rtr) + fmt(",%02X,", control);
    else if (spaced)
        s += fmt(id, f.id) + fmt(" %d", rtr) + fmt(" %02X ", control);
    else
        s += std::string(f.extended ? "29-bitID:" : "11-bitID:") + fmt(id, f.id) +
             fmt(" RTR:%d", rtr) + fmt(" Control:%02X ", control) + "Data:";
    for (unsigned i = 0; i < 8; ++i) {
        if (i < f.dataCount()) {
            s += fmt(o.raw ? "<%02X>" : "%02X", f.data[i]);
            if (plain) s += " ";
        }
        if (csv)
            s += ",";
        else if (spaced)
            s += " ";
    }
    const unsigned ack = f.acked ? 0 : 1;
    if (csv)
        s += fmt("%04X", r.crc) + fmt(",%d", ack);
    else if (spaced)
        s += fmt("%04X", r.crc) + fmt(" %d", ack);
    else
        s += fmt("CRC:%04X", r.crc) + fmt(" ACK:%d", ack);
    if (!o.timestamps) s += "\n";
    return s;
}

// Everything that the decoder must print for what was sent. Error frames are
// expected to follow at least one recessive bit of their frame.
inline std::string expectedText(const std::vector<CanRecord>& sent, const LiveOptions& o) {
    std::string s;
    for (const CanRecord& r : sent) {
        switch (r.kind) {
            case CanRecord::Kind::Frame:
                if (r.frame.id <= o.maxId && r.frame.id >= o.minId) s += frameText(r, o);
                break;
            case CanRecord::Kind::Error:
                if (o.showErrors) s += "[Error]\n";
                break;
            case CanRecord::Kind::Overload:
                if (o.showErrors) s += "[Overload]\n";
                break;
        }
    }
    return s;
}

// A bus at 8 MHz, idle for a while before the first frame.
struct Line {
    explicit Line(double bitRate, std::uint64_t jitterSeed = 1)
        : wave(kRate, 0), bus(wave, bitRate, CanBus::kRx, jitterSeed) {
        bus.idle(20);
    }
    std::vector<std::uint8_t> stream() {
        bus.idle(20);
        return wave.podBytes();
    }
    Waveform wave;
    CanBus bus;
};

}  // namespace cantest
