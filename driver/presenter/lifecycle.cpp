// The presenter's exports: start a decode, feed it entries, end it; and the
// same three steps as a decode run sees them (decode_feed.h), which also
// hand over the run's sample rate and, with each entry, the text offset the
// decoder output has reached.
//
// The decoders start a run before they decode, feed stream 0 while they
// decode (layering feeds the other streams from inside FeedStream), send the
// end-of-data event and end the run. Everything runs on the decoder's
// thread; there is one presenter per process.
#include <cstring>

#include "presenter/decode_feed.h"
#include "presenter/decode_steps.h"
#include "presenter/framer.h"
#include "presenter/packet_output.h"
#include "presenter/presenter_state.h"
#include "presenter/protocol_parser.h"
#include "presenter/stream_feed.h"
#include "presenter/stream_ring.h"
#include "presenter/trace.h"
#include "text/c_format.h"
#include "veltra.h"

namespace veltra::presenter {
namespace {

// The callers give an error buffer of 2,000 characters.
constexpr std::size_t kErrorTextSize = 2000;

// With DEBUGON, one row of the stream's current entries; the entry at the scan
// index is starred. The row has the shape of a packet line.
void DumpStreamDebug(int stream) {
    PresenterState& s = gPresenter;
    if (!s.debugOn) return;
    const DataStreamRing& r = s.rings[stream];
    text::CrlfFile& file = s.packetFile;
    file.write("Packet Debug, ,");
    char item[32];
    for (std::uint32_t i = r.packetStart; i != r.write; i = RingNext(i)) {
        const DataStreamEntry& e = r.entries[i];
        const char* kind =
            e.isEvent ? (i == r.scan ? "EVENT *" : "EVENT") : (i == r.scan ? "DATA *" : "DATA");
        const int n = text::cformat(item, sizeof item, "%s,%02X,", kind, e.data);
        file.write(item, static_cast<std::size_t>(n));
    }
    file.write("EoP, ,1,10\n");
}

std::int32_t initializePresenter(const char* protocolFile, const char* packetFile,
                                 char* errorText) {
    PresenterState& s = gPresenter;
    s.textReached = 0;
    // A packet file left open by an earlier decode is closed, not leaked.
    s.packetFile.close();
    const char* path = packetFile ? packetFile : "";
    std::strncpy(s.packetPath, path, kPathSize - 1);
    s.packetPath[kPathSize - 1] = '\0';
    if (!s.packetFile.open(path)) {
        PresenterTrace("Cant Open output file %s\n", s.packetPath);
        if (errorText)
            veltra::text::cformat(errorText, kErrorTextSize, "Cant Open output file %s", path);
        return 0;
    }
    ResetPresenterTables();
    s.valueText.reserve(4096);  // value texts are built here without allocating per packet
    if (!ParseProtocolFile(protocolFile ? protocolFile : "", errorText,
                           errorText ? kErrorTextSize : 0)) {
        // No caller closes the packet file after a failed start.
        s.packetFile.close();
        return 0;
    }
    return 1;
}

}  // namespace

void FeedStream(int stream, std::uint32_t sampleIndex, std::uint8_t data, std::uint8_t bits,
                std::uint8_t channel, std::uint8_t isEvent, std::uint32_t textOffset) {
    if (stream < 0 || stream >= kProtocols) return;
    // An entry holds at most 8 data bits; an event holds none.
    const std::uint8_t event = isEvent ? 1 : 0;
    const DataStreamEntry entry{
        data,        static_cast<std::uint8_t>(event ? 0 : (bits > 8 ? 8 : bits)),
        channel,     event,
        sampleIndex, textOffset};
    PushDataStreamEntry(stream, entry);  // a full ring drops the entry
    PresenterState& s = gPresenter;
    while (FindPacket(stream)) {
        DumpStreamDebug(stream);
        RunDecodeSteps(stream);
        DumpStreamDebug(stream);
        MatchLayouts(stream);
        const DataStreamRing& r = s.rings[stream];
        ConsumePacket(stream, r.write, s.framer[stream].excluded);
        s.framer[stream].excluded = 0;
        DumpStreamDebug(stream);
    }
}

std::int32_t BeginDecodeRun(const char* protocolFile, const char* packetFile,
                            std::int32_t sampleRate, char* errorText) {
    gPresenter.sampleRate = sampleRate;
    return initializePresenter(protocolFile, packetFile, errorText);
}

void EventWords(std::uint32_t (&words)[kEventWordCount]) {
    static_assert(kEventWordCount == 2 * kProtocols);
    for (int p = 0; p < kProtocols; ++p) {
        words[2 * p] = gPresenter.protocols[p].startEvent;
        words[2 * p + 1] = gPresenter.protocols[p].endEvent;
    }
}

std::int32_t FeedDecodeEntry(std::int32_t stream, std::uint32_t sampleIndex, std::uint8_t data,
                             std::uint8_t bits, std::uint8_t channel, std::uint8_t isEvent,
                             std::uint32_t textOffset, std::uint32_t textReached) {
    gPresenter.textReached = textReached;
    FeedStream(stream, sampleIndex, data, bits, channel, isEvent, textOffset);
    return 0;
}

std::int32_t EndDecodeRun() {
    gPresenter.packetFile.close();
    return 1;
}

}  // namespace veltra::presenter

using namespace veltra::presenter;

extern "C" {

// Started from outside a decode run, the presenter keeps the sample rate of
// the last run.
VELTRA_API int32_t InitializePacketPresenter(const char* protocolFile, const char* packetFile,
                                             char* errorText) {
    return initializePresenter(protocolFile, packetFile, errorText);
}

// A caller from outside passes the text offset reached with each entry: it is
// also the end of the span of a packet that the entry completes.
VELTRA_API int32_t SendDataStream(int32_t stream, uint32_t sampleIndex, uint8_t data, uint8_t bits,
                                  uint8_t channel, uint8_t isEvent, uint32_t textOffset) {
    return FeedDecodeEntry(stream, sampleIndex, data, bits, channel, isEvent, textOffset,
                           textOffset);
}

VELTRA_API int32_t ClosePacketPresenter(void) {
    return EndDecodeRun();
}

}  // extern "C"
