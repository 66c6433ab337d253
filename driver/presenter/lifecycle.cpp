// The presenter's exports: start a decode, feed it entries, end it.
//
// The decoders call InitializePacketPresenter before they decode, feed stream
// 0 with SendDataStream while they decode (layering feeds the other streams
// from inside SendDataStream), send the end-of-data event and call
// ClosePacketPresenter. Everything runs on the decoder's thread; there is one
// presenter per process.
#include <cstring>

#include "presenter/decode_steps.h"
#include "presenter/framer.h"
#include "presenter/packet_output.h"
#include "presenter/presenter_state.h"
#include "presenter/protocol_parser.h"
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

}  // namespace
}  // namespace veltra::presenter

using namespace veltra::presenter;

extern "C" {

VELTRA_API int32_t InitializePacketPresenter(const char* protocolFile, const char* packetFile,
                                             char* errorText) {
    PresenterState& s = gPresenter;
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

VELTRA_API int32_t SendDataStream(int32_t stream, uint32_t sampleIndex, uint8_t data, uint8_t bits,
                                  uint8_t channel, uint8_t isEvent, uint32_t textOffset) {
    if (stream < 0 || stream >= kProtocols) return 0;
    // An entry holds at most 8 data bits; an event holds none.
    const uint8_t event = isEvent ? 1 : 0;
    const DataStreamEntry entry{
        data,        static_cast<uint8_t>(event ? 0 : (bits > 8 ? 8 : bits)),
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
    return 0;
}

VELTRA_API int32_t ClosePacketPresenter(void) {
    gPresenter.packetFile.close();
    return 1;
}

}  // extern "C"
