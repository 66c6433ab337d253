/*
 * Matches each completed packet of a stream against its protocol's layouts and writes the first
 * match as one packet line. layoutMatches sizes the layout's variable field, then gives each field
 * its bit position on its channel. It also checks the bus events and conditions. Both results are
 * stored in the FieldSpec entries, so PrintPacket must follow the matching of the same layout.
 * PrintPacket writes the name, first sample, field texts and text span. It then sends every field
 * named after a protocol into that protocol's stream through FeedStream, which can complete and
 * print packets there before this call returns.
 */
#include "presenter/packet_output.h"

#include <cstring>

#include "presenter/presenter_state.h"
#include "presenter/protocol_text.h"
#include "presenter/stream_feed.h"
#include "presenter/stream_ring.h"
#include "presenter/trace.h"
#include "text/c_format.h"
#include "veltra.h"

namespace veltra::presenter {
namespace {

FieldSpec* layoutFields(int stream, int layout) {
    return gPresenter.fields[stream][layout];
}
int fieldCount(int stream, int layout) {
    return gPresenter.fieldCount[stream][layout];
}

// Any channel other than X counts its position on Y.
std::uint32_t& channelPosition(const FieldSpec& f, std::uint32_t& x, std::uint32_t& y) {
    return f.channel == kChannelX ? x : y;
}

bool layoutMatches(int stream, int layout) {
    FieldSpec* fields = layoutFields(stream, layout);
    const int count = fieldCount(stream, layout);
    if (count <= 0) return false;
    // The variable field must be sized before positions are handed out, because every field after
    // it on that channel depends on its width.
    SizeVariableField(stream, layout);
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    for (int i = 0; i < count; ++i) {
        FieldSpec& f = fields[i];
        std::uint32_t& pos = channelPosition(f, x, y);
        f.bitPosition = pos;
        if (f.isBusEvent) {
            if (!MatchBusEvent(stream, pos, f.busEvent)) return false;
        } else if (f.conditional) {
            FieldRead read{};
            // The read's result is ignored; a condition holds only when the value read equals
            // conditionValue.
            ReadFieldBits(stream, pos, static_cast<std::uint32_t>(f.width), f.channel,
                          f.msbFirst != 0, read);
            if (read.value != f.conditionValue) return false;
        }
        pos += static_cast<std::uint32_t>(f.width);
    }
    return true;
}

const LookupTable* lookupTable(int stream, const char* name) {
    const ProtocolSpec& spec = gPresenter.protocols[stream];
    for (int t = 0; t < spec.lookupTableCount; ++t)
        if (std::strcmp(spec.lookupTables[t].name, name) == 0) return &spec.lookupTables[t];
    return nullptr;
}

// The value text of a data field: one piece of up to 32 bits, or 8-bit pieces
// joined by blanks for a wider field; then the suffix.
void buildValueText(int stream, const FieldSpec& f, std::string& text) {
    text.clear();
    // A field with no base and no TF prints only its suffix. For example, a 20-bit field is one
    // piece, and a 36-bit field is five pieces of 8, 8, 8, 8 and 4 bits. A zero-width field still
    // gives one piece.
    if (f.base != kBaseNone || f.trueFalse) {
        const std::uint32_t width = static_cast<std::uint32_t>(f.width);
        const bool wide = width > 32;
        const std::uint32_t pieceBits = wide ? 8 : width;
        // The lookup table is found by the field's own name.
        const LookupTable* table = f.lookup ? lookupTable(stream, f.name) : nullptr;
        FieldCursor cursor(stream, f.channel);
        std::uint32_t done = 0;
        do {
            const std::uint32_t bits = wide && width - done < 8 ? width - done : pieceBits;
            FieldRead read{};
            cursor.read(f.bitPosition + done, bits, f.msbFirst != 0, read);
            double d = read.value;
            if (f.gain != 1.0) d *= f.gain;
            if (f.offset != 0.0) d += f.offset;
            // Gain and offset apply to each piece. The result is cut to an int32, and that int32
            // is what lookups and most bases use.
            const std::int32_t n = TruncateToInt32(d);
            if (done > 0) text += ' ';
            const char* looked = nullptr;
            if (!f.trueFalse && table) {
                for (int k = 0; k < table->count; ++k)
                    if (static_cast<std::int64_t>(table->values[k]) == n) {
                        looked = table->texts[k];
                        break;
                    }
            }
            if (f.trueFalse)
                text += n != 0 ? "True" : "False";
            else if (looked)
                text.assign(looked);
            else
                FormatFieldValue(text, n, d, static_cast<int>(bits), f.base, f.decimals);
            done += bits;
        } while (done < width);
    }
    if (f.suffix) text += f.suffix;
}

void writeText(const char* s) {
    gPresenter.packetFile.write(s, std::strlen(s));
}

// Nothing is quoted, which is why kBaseChar writes commas and double quotes in bracketed hex.
void writeItems(const char* label, const std::string& value) {
    text::CrlfFile& file = gPresenter.packetFile;
    writeText(label);
    file.write(",", 1);
    file.write(value.data(), value.size());
    file.write(",", 1);
}

// Sends a field's bits into another protocol's stream in 8-bit chunks (the
// last holds the remainder), then the end-of-data event.
void feedLayer(int stream, const FieldSpec& f, int target) {
    // Chunks are 8 bits, with the last one holding the remainder: a 20-bit field is sent as 8, 8
    // and 4 bits. Each chunk keeps its own sample index and text offset. The closing event takes
    // the last chunk's sample and the offset that follows it.
    const std::uint32_t width = f.width > 0 ? static_cast<std::uint32_t>(f.width) : 0;
    // Feeding another stream leaves this stream's ring as it is, so one cursor
    // serves every chunk.
    FieldCursor cursor(stream, f.channel);
    FieldRead read{};
    // A field of no bits sends only the closing event, at the packet's own
    // sample index and text offset.
    cursor.read(f.bitPosition, 0, f.msbFirst != 0, read);
    std::uint32_t sample = read.sampleIndex;
    std::uint32_t next = read.textOffset;
    for (std::uint32_t done = 0; done < width; done += 8) {
        const std::uint32_t bits = width - done < 8 ? width - done : 8;
        cursor.read(f.bitPosition + done, bits, f.msbFirst != 0, read);
        FeedStream(target, read.sampleIndex, static_cast<std::uint8_t>(read.value),
                   static_cast<std::uint8_t>(bits), f.channel, 0, read.textOffset);
        sample = read.sampleIndex;
        next = read.nextTextOffset;
    }
    FeedStream(target, sample, kEndOfData, 0, f.channel, 1, next);
}

}  // namespace

// Only the last variable field in the layout gets bits: the channel's total bits minus the fixed
// widths on that channel. For example, 64 bits on X with fixed X fields of 8 and 16 bits gives a
// width of 40. A result below 1 gives 0. Returns 0 when the layout has no variable field.
int SizeVariableField(int stream, int layout) {
    FieldSpec* fields = layoutFields(stream, layout);
    const int count = fieldCount(stream, layout);
    int last = -1;
    for (int i = 0; i < count; ++i)
        if (fields[i].variable) last = i;
    if (last < 0) return 0;
    FieldSpec& v = fields[last];
    std::int64_t fixed = 0;
    for (int i = 0; i < count; ++i) {
        if (fields[i].variable) {
            // Only the last variable field is sized; earlier ones hold no bits.
            if (i != last) fields[i].width = 0;
            continue;
        }
        if (fields[i].channel == v.channel) fixed += fields[i].width;
    }
    const std::int64_t width = static_cast<std::int64_t>(SumChannelBits(stream, v.channel)) - fixed;
    v.width = width < 1 ? 0 : static_cast<std::int32_t>(width);
    return 1;
}

void FormatFieldValue(std::string& text, std::int32_t n, double d, int bits, int base,
                      int decimals) {
    const std::uint32_t u = static_cast<std::uint32_t>(n);
    switch (base) {
        case kBaseBinary:
            // At most 32 binary digits are written, as the value holds 32 bits.
            for (int b = (bits > 32 ? 32 : bits) - 1; b >= 0; --b)
                text += ((u >> b) & 1u) ? '1' : '0';
            break;
        case kBaseDecimal:
            // With decimals set, the value after gain and offset (d) is printed; otherwise the
            // truncated integer is.
            if (decimals > 0)
                text::cformatAppend(text, "%.*f", decimals, d);
            else
                text::cformatAppend(text, "%d", n);
            break;
        case kBaseHex: {
            // The digit count is bits / 4 rounded up, with at least one digit. For example, 10
            // bits give 2 + 1 = 3 digits and 4 bits give 1.
            const int digits =
                bits <= 4 ? 1 : (bits > 32 ? 32 : bits) / 4 + ((bits % 4) != 0 ? 1 : 0);
            text::cformatAppend(text, "%0*X", digits, u);
            break;
        }
        case kBaseChar:
            if (n >= 32 && n <= 126 && n != '"' && n != ',')
                text += static_cast<char>(n);
            else
                text::cformatAppend(text, "[%X]", u);
            break;
        default:
            break;
    }
}

void PrintPacket(int stream, int layout) {
    PresenterState& s = gPresenter;
    const char* name = s.names[stream] ? s.names[stream] : "";
    const DataStreamRing& r = s.rings[stream];
    // An empty packet is reported at sample 0, and its text span starts and ends at textReached.
    const bool empty = r.packetStart == r.write;
    const std::uint32_t firstSample = empty ? 0 : r.entries[r.packetStart].sampleIndex;
    const std::uint32_t firstText = empty ? s.textReached : r.entries[r.packetStart].textOffset;
    PresenterTrace("\n%s Layer at %d\n", name, static_cast<int>(firstSample));

    const FieldSpec* fields = layoutFields(stream, layout);
    const int count = fieldCount(stream, layout);
    // A layout whose fields are all ignored writes no line at all, but it still feeds its layers
    // below.
    bool printable = false;
    for (int i = 0; i < count; ++i)
        if (!fields[i].ignore || fields[i].literal) printable = true;

    if (printable) {
        char buffer[64];
        text::cformat(buffer, sizeof buffer, ",%u,", firstSample);
        writeText(name);
        writeText(buffer);
        for (int i = 0; i < count; ++i) {
            const FieldSpec& f = fields[i];
            if (f.literal) {
                writeText(" ,");
                writeText(f.literal);
                writeText(",");
            } else if (!f.isBusEvent && !f.ignore) {
                buildValueText(stream, f, s.valueText);
                writeItems(f.name, s.valueText);
            }
        }
        // The span runs from the first entry's text offset to the offset the decoder output has
        // reached.
        text::cformat(buffer, sizeof buffer, "EoP, ,%u,%u\n", firstText, s.textReached);
        writeText(buffer);
    }

    // Layers are fed only after this packet's line is written, so the line comes before any line
    // printed for the layers it feeds.
    for (int i = 0; i < count; ++i)
        for (int q = 0; q < s.parser.protocolCount; ++q)
            if (s.names[q] && std::strcmp(fields[i].name, s.names[q]) == 0)
                feedLayer(stream, fields[i], q);
}

// Layouts are tried in file order, and only the first match is printed. A packet that matches no
// layout is neither printed nor fed to other streams.
void MatchLayouts(int stream) {
    const int layouts = gPresenter.layoutCount[stream];
    for (int l = 0; l < layouts; ++l) {
        if (layoutMatches(stream, l)) {
            PrintPacket(stream, l);
            return;
        }
    }
}

}  // namespace veltra::presenter
