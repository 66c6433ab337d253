// Shared by the asynchronous-serial tests: runs a decoder over a synthesised
// stream exactly as the plug-in's worker thread does, and lists the events
// that it must queue for the characters that the synthesiser sent.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "../common/window_feed.h"
#include "async_live_decoder.h"
#include "sim/uart.h"

namespace asynctest {

using veltra::async::AsyncFormat;
using veltra::async::LiveDecoder;
using veltra::sim::UartBus;
using veltra::sim::UartChar;
using veltra::sim::UartFormat;
using veltra::sim::UartParity;
using veltra::sim::UartStop;
using veltra::sim::Waveform;

constexpr std::size_t kBlock = 65'536;

inline AsyncFormat decoderFormat(const UartFormat& f) {
    return AsyncFormat{static_cast<std::uint32_t>(f.baud), f.dataBits,
                       static_cast<std::uint32_t>(f.parity), static_cast<std::uint32_t>(f.stop)};
}

inline bool sameEvent(const AsyncEvent& a, const AsyncEvent& b) {
    return a.sample == b.sample && a.type == b.type && a.channel == b.channel && a.data == b.data &&
           a.flags == b.flags && a.raw == b.raw;
}

// Every queued event, block by block: the block into the second half (the
// stream padded with `idle`), decode, the move of the second half into the
// first, then the queue taken empty. The stream is followed by idle blocks so
// that every character in it is finished.
inline std::vector<AsyncEvent> runStream(LiveDecoder& d, const std::vector<std::uint8_t>& stream,
                                         std::uint8_t idle = 0xFF) {
    std::vector<AsyncEvent> out;
    veltra::test::feedWindowStream(
        stream, kBlock, idle, [&] { return d.window().secondHalf(); },
        [&] {
            d.decode();
            d.window().advance();
            AsyncEvent e;
            while (d.queue().take(e)) out.push_back(e);
        });
    return out;
}

inline std::vector<AsyncEvent> characters(const std::vector<AsyncEvent>& events) {
    std::vector<AsyncEvent> out;
    for (const AsyncEvent& e : events)
        if (e.type == 1) out.push_back(e);
    return out;
}

// The character events for what was sent, in time order (lines in order on
// a tie). The stream's sample 0 is sample number 65,536, after the reset's
// fill; line index l of the bus is channel index l.
inline std::vector<AsyncEvent> expectedCharacters(const std::vector<UartChar>& sent,
                                                  const std::vector<std::uint8_t>& stream) {
    std::vector<UartChar> s = sent;
    std::stable_sort(s.begin(), s.end(), [](const UartChar& a, const UartChar& b) {
        return a.startSample != b.startSample ? a.startSample < b.startSample : a.line < b.line;
    });
    std::vector<AsyncEvent> out;
    for (const UartChar& c : s) {
        AsyncEvent e{};
        e.sample = c.startSample;
        e.type = 1;
        e.channel = static_cast<std::uint8_t>(c.line);
        e.data = static_cast<std::uint8_t>(c.value);
        e.flags = static_cast<std::uint8_t>((c.parityError ? 1 : 0) | (c.framingError ? 2 : 0));
        e.raw = stream.at(c.startSample);
        out.push_back(e);
    }
    return out;
}

}  // namespace asynctest
