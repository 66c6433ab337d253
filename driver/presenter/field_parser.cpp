// The [FIELDS] section of a protocol file (layouts, fields, lookup tables)
// and the checks made once the whole file has been read.
#include <cstring>

#include "presenter/parser_context.h"
#include "presenter/presenter_state.h"
#include "presenter/trace.h"

namespace veltra::presenter {
namespace {

// Reads the number after an output operator; a longer fraction raises the
// decimals printed.
double operatorNumber(FieldSpec& f, char* text) {
    const ParsedNumber n = ParseNumber(text);
    // A longer fraction only ever raises decimals, so the finest operator number on a field sets
    // its precision. For example, "*0.125" gives three fraction digits. The value is clamped to
    // 127 so that it fits the int8_t field.
    if (n.fractionDigits > f.decimals)
        f.decimals = static_cast<std::int8_t>(n.fractionDigits > 127 ? 127 : n.fractionDigits);
    return n.value;
}

// The value is cut to its low 32 bits because layoutMatches compares it with one read of at most
// 32 bits. An input '=' and an output '=' both land here, and the later call wins.
void setCondition(FieldSpec& f, char* text) {
    f.conditional = 1;
    f.conditionValue = TruncateToLow32(ParseNumber(text).value);
    PresenterTrace("Conditional Value: %d\n", static_cast<int>(f.conditionValue));
}

// If an 'N' appears anywhere, the field has variable width, with -1 as the width marker. Otherwise
// the leading decimal digits give the width, and the first non-digit ends them. For example, "12M"
// gives 12 bits, MSB first. A part with no leading digit gives width 0.
int parseInputModifiers(ParseContext& ctx, FieldSpec& f, char* in) {
    if (std::strchr(in, 'N')) {
        f.width = -1;
        f.variable = 1;
        PresenterTrace("Bits In Field: Variable\n");
    } else {
        std::int64_t width = 0;
        for (const char* c = in; *c >= '0' && *c <= '9'; ++c) {
            width = width * 10 + (*c - '0');
            // The check runs after each digit, so a long digit string fails before width can
            // overflow.
            if (width > kMaxFieldBits)
                return ctx.fail("Field %s wider than %d bits", f.name, kMaxFieldBits);
        }
        f.width = static_cast<std::int32_t>(width);
        PresenterTrace("Bits In Field: %d\n", f.width);
    }
    // The order of these tests decides conflicts. 'L' is tested after 'M', so a part holding both
    // reads LSB first. 'Y' is tested after 'X', so Y wins.
    if (std::strchr(in, 'M')) f.msbFirst = 1;
    if (std::strchr(in, 'X')) f.channel = kChannelX;
    if (std::strchr(in, 'Y')) f.channel = kChannelY;
    if (std::strchr(in, 'L')) f.msbFirst = 0;
    if (char* eq = std::strchr(in, '=')) setCondition(f, eq + 1);
    return 1;
}

// The suffix after '$' and the condition after '=' are cut off first, so letters or signs inside
// them are not read as modifiers below.
void parseOutputModifiers(FieldSpec& f, char* out) {
    if (char* dollar = std::strchr(out, '$')) {
        f.suffix = dollar + 1;
        *dollar = '\0';
    }
    // A condition may also close the output part (TYPE.8.H=1); the number
    // after '=' is then no modifier.
    if (char* eq = std::strchr(out, '=')) {
        *eq = '\0';
        setCondition(f, eq + 1);
    }
    // The later base letters override the earlier ones: D beats H and L, B beats D, and A beats B.
    // L and TF fall back to hex only when no base is set yet.
    if (std::strchr(out, 'H')) f.base = kBaseHex;
    if (std::strchr(out, 'L')) {
        f.lookup = 1;
        if (f.base == kBaseNone) f.base = kBaseHex;
    }
    if (std::strchr(out, 'D')) f.base = kBaseDecimal;
    if (std::strchr(out, 'I')) f.ignore = 1;
    if (std::strchr(out, 'B')) f.base = kBaseBinary;
    if (std::strchr(out, 'A')) f.base = kBaseChar;
    if (std::strstr(out, "TF")) {
        f.trueFalse = 1;
        if (f.base == kBaseNone) f.base = kBaseHex;
    }
    if (char* star = std::strchr(out, '*')) {
        f.gain = operatorNumber(f, star + 1);
        PresenterTrace("Gain * %f\n", f.gain);
    }
    // '/' is tested after '*', so with both present the divisor replaces the gain.
    if (char* slash = std::strchr(out, '/')) {
        const double divisor = operatorNumber(f, slash + 1);
        // Dividing by 0 would make every value infinite: no gain instead.
        f.gain = divisor != 0.0 ? 1.0 / divisor : 1.0;
        PresenterTrace("Gain * %f\n", f.gain);
    }
    if (char* plus = std::strchr(out, '+')) {
        f.offset = operatorNumber(f, plus + 1);
        PresenterTrace("Offset + %f\n", f.offset);
    }
    if (char* minus = std::strchr(out, '-')) {
        // In "*-2" or "/-2" the '-' belongs to the gain's number, so no offset is set from it.
        const bool signOfGain = minus > out && (minus[-1] == '*' || minus[-1] == '/');
        if (!signOfGain) {
            f.offset = -operatorNumber(f, minus + 1);
            PresenterTrace("Offset + %f\n", f.offset);
        }
    }
}

// The token must have the form name.input.output. A missing input or output part, or an empty
// input part, fails with the field's name in the message.
int parseDataField(ParseContext& ctx, FieldSpec& f, char* token) {
    f.name = token;
    char* in = SplitAtDot(token);
    PresenterTrace("FieldName: [%s]\n", f.name);
    if (!in) return ctx.fail("Error looking for input modifiers for fieldname %s", f.name);
    char* out = SplitAtDot(in);
    if (*in == '\0') return ctx.fail("Error looking for input modifiers for fieldname %s", f.name);
    if (!out) return ctx.fail("Error looking for output modifiers for fieldname %s", f.name);
    PresenterTrace("Input Modifiers [%s]\n", in);
    if (!parseInputModifiers(ctx, f, in)) return 0;
    parseOutputModifiers(f, out);
    PresenterTrace("Output Modifiers [%s]\n", out);
    // Conditions compare one 32-bit read; a variable field is sized per packet.
    if (f.conditional && !f.variable && f.width > 32)
        return ctx.fail("Conditional field %s wider than 32 bits", f.name);
    return 1;
}

// ps.field is -1 right after FIELDS, so the first field lands at index 0. The count is stored as
// index + 1 before the field is filled. Copying fieldTemplate resets every modifier left over from
// the slot's previous content.
int parseField(ParseContext& ctx, char* token) {
    PresenterState& s = gPresenter;
    ParserState& ps = s.parser;
    const int p = ps.protocol;
    if (ps.field + 1 >= kMaxFields)
        return ctx.fail("Maximum number of Fields reached in Layout %d", ps.layout);
    ++ps.field;
    s.fieldCount[p][ps.layout] = static_cast<std::int8_t>(ps.field + 1);
    FieldSpec& f = s.fields[p][ps.layout][ps.field];
    f = s.fieldTemplate;

    if (token[0] == '$') {
        f.literal = token + 1;
        PresenterTrace("StringOnly Field: [%s]\n", f.literal);
        return 1;
    }
    // "[3" stores bus event 3, and "[!3" stores -3. Only the single character after '[' or '!' is
    // read.
    if (token[0] == '[') {
        f.isBusEvent = 1;
        const int code = token[1] == '!' ? -DigitValue(token[2]) : DigitValue(token[1]);
        f.busEvent = static_cast<std::int8_t>(code);
        PresenterTrace("BusEvent: [%d]\n", code);
        return 1;
    }
    return parseDataField(ctx, f, token);
}

// '[' sets the value, keeping its low 8 bits, so a bracket number of 300 is stored as 44. '$'
// stores the entry, with its text running from after '$' to the token's end, and stops the scan. A
// token without '$' adds nothing. A '$' without a '[' before it stores value 0.
int parseLookupEntry(ParseContext& ctx, char* token) {
    PresenterState& s = gPresenter;
    ProtocolSpec& spec = s.protocols[s.parser.protocol];
    LookupTable& table = spec.lookupTables[s.parser.lookupTable];
    std::uint32_t value = 0;
    for (char* c = token; *c; ++c) {
        if (*c == '[') {
            value = TruncateToLow32(ParseBracketNumber(c + 1).value) & 0xFFu;
        } else if (*c == '$') {
            if (table.count >= kMaxLookupEntries)
                return ctx.fail("Maximum number of Lookup entries reached in table %s", table.name);
            table.values[table.count] = value;
            table.texts[table.count] = c + 1;
            ++table.count;
            break;
        }
    }
    return 1;
}

// Adds up the widths of the fields before `index` in a layout on a channel.
// False when one of them has a variable width (no fixed position).
bool fixedPosition(const FieldSpec* fields, int index, int channel, std::uint32_t& position) {
    // The sum is kept in 64 bits so that many wide fields cannot wrap it. For example, fields X8,
    // Y4 and X16 before index give position 24 on X.
    std::uint64_t sum = 0;
    for (int i = 0; i < index; ++i) {
        if (fields[i].channel != channel) continue;
        if (fields[i].variable) return false;
        sum += static_cast<std::uint32_t>(fields[i].width);
    }
    position = static_cast<std::uint32_t>(sum);
    return true;
}

// Every layout is searched and the loop never stops early, so the last field with the length
// field's name sets the channel, position, width and bit order. endsPacket later reads exactly
// these values.
int placeLengthField(ParseContext& ctx, int p) {
    PresenterState& s = gPresenter;
    ProtocolSpec& spec = s.protocols[p];
    const FieldSpec* found = nullptr;
    bool positioned = true;
    for (int l = 0; l < s.layoutCount[p]; ++l) {
        const FieldSpec* fields = s.fields[p][l];
        for (int i = 0; i < s.fieldCount[p][l]; ++i) {
            const FieldSpec& f = fields[i];
            if (f.literal || f.isBusEvent || std::strcmp(f.name, spec.lengthField) != 0) continue;
            found = &f;
            spec.endChannel = f.channel;
            positioned = fixedPosition(fields, i, f.channel, spec.lengthFieldPosition);
            spec.lengthFieldWidth = static_cast<std::uint32_t>(f.width);
            spec.lengthFieldMsbFirst = f.msbFirst;
        }
    }
    if (!found)
        return ctx.fail("Variable Length Packet fieldname [%s] not found in fields",
                        spec.lengthField);
    // The framer reads the length with one fixed-width read at a fixed bit position, so each of
    // these three checks is required.
    if (found->variable)
        return ctx.fail("Length field %s has no fixed width in Protocol %d", spec.lengthField, p);
    if (found->width > 32)
        return ctx.fail("Length field %s wider than 32 bits in Protocol %d", spec.lengthField, p);
    if (!positioned)
        return ctx.fail("Length field %s follows a variable width field in Protocol %d",
                        spec.lengthField, p);
    return 1;
}

// A field named after a protocol feeds that protocol's stream while the
// packet that holds it is printed, so the layers must form no loop.
bool feeds(int from, int to) {
    // Protocol names are all set by the time this runs, because FinishProtocolFile checks them
    // first.
    const PresenterState& s = gPresenter;
    const char* name = s.names[to];
    for (int l = 0; l < s.layoutCount[from]; ++l)
        for (int i = 0; i < s.fieldCount[from][l]; ++i)
            if (std::strcmp(s.fields[from][l][i].name, name) == 0) return true;
    return false;
}

// A loop would let feedLayer and FeedStream call each other without end. A direct self-feed is
// reported on its own, with a clearer message.
int checkLayering(ParseContext& ctx) {
    const int count = gPresenter.parser.protocolCount;
    bool edge[kProtocols][kProtocols] = {};
    for (int a = 0; a < count; ++a) {
        for (int b = 0; b < count; ++b) {
            edge[a][b] = feeds(a, b);
            if (a == b && edge[a][b])
                return ctx.fail("Field %s is named after its own Protocol %d", gPresenter.names[a],
                                a);
        }
    }
    // Transitive closure: a protocol that reaches itself forms a loop.
    for (int k = 0; k < count; ++k)
        for (int a = 0; a < count; ++a)
            for (int b = 0; b < count; ++b)
                if (edge[a][k] && edge[k][b]) edge[a][b] = true;
    for (int a = 0; a < count; ++a)
        if (edge[a][a])
            return ctx.fail("Layered protocols form a loop through %s", gPresenter.names[a]);
    return 1;
}

}  // namespace

// FIELDS opens a new layout with no fields. LOOKUP opens a new table named by the next token. Any
// other token is added to whichever of the two was opened last.
int ParseFieldsToken(ParseContext& ctx, char* token) {
    PresenterState& s = gPresenter;
    ParserState& ps = s.parser;
    const int p = ps.protocol;
    if (is(token, "FIELDS")) {
        if (ps.layout + 1 >= kMaxLayouts) return ctx.fail("Maximum number of Layouts reached");
        ++ps.layout;
        s.layoutCount[p] = ps.layout + 1;
        ps.field = -1;
        s.fieldCount[p][ps.layout] = 0;
        ps.mode = FieldsMode::Fields;
        return 1;
    }
    if (is(token, "LOOKUP")) {
        char* name = ctx.tokens.next(kValueSeparators);
        if (!name) return ctx.fail("Missing name after LOOKUP in Protocol %d", p);
        ProtocolSpec& spec = s.protocols[p];
        if (spec.lookupTableCount >= kLookupTables)
            return ctx.fail("Maximum number of Lookup tables reached in Protocol %d", p);
        ps.lookupTable = spec.lookupTableCount++;
        spec.lookupTables[ps.lookupTable].name = name;
        spec.lookupTables[ps.lookupTable].count = 0;
        ps.mode = FieldsMode::Lookup;
        return 1;
    }
    switch (ps.mode) {
        case FieldsMode::Lookup:
            return parseLookupEntry(ctx, token);
        case FieldsMode::Fields:
            return parseField(ctx, token);
        case FieldsMode::None:
            break;
    }
    return ctx.fail("Field %s before FIELDS or LOOKUP in Protocol %d", token, p);
}

// The order matters. Names are checked first because the length search and the layering check both
// compare names. RestoreSpaces runs only after every check has passed.
int FinishProtocolFile(ParseContext& ctx) {
    PresenterState& s = gPresenter;
    const int count = s.parser.protocolCount;
    for (int p = 0; p < count; ++p)
        if (!s.names[p]) return ctx.fail("Protocol %d has no NAME", p);
    for (int p = 0; p < count; ++p) {
        const ProtocolSpec& spec = s.protocols[p];
        if (spec.endType == kTypeLength && spec.lengthFromField && !placeLengthField(ctx, p))
            return 0;
    }
    if (!checkLayering(ctx)) return 0;
    for (int p = 0; p < count; ++p)
        for (int l = 0; l < s.layoutCount[p]; ++l)
            for (int i = 0; i < s.fieldCount[p][l]; ++i) {
                RestoreSpaces(s.fields[p][l][i].literal);
                RestoreSpaces(s.fields[p][l][i].suffix);
            }
    return 1;
}

}  // namespace veltra::presenter
