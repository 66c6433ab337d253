/*
 * Parses a protocol file into the presenter's tables. The file's characters are first copied into
 * the shared text with CR LF read as LF, then preprocessed in place and split into tokens. Each
 * section header switches the parser's section, and every other token goes to the parser of that
 * section, which writes into the spec of the current protocol; [FIELDS] tokens go to
 * ParseFieldsToken. Once the last token is read, FinishProtocolFile runs its checks. A failing
 * step writes its message into the caller's buffer and the parse returns 0.
 */
#include "presenter/protocol_parser.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "files/file_io.h"
#include "presenter/parser_context.h"
#include "presenter/presenter_state.h"
#include "presenter/trace.h"
#include "text/c_format.h"

namespace veltra::presenter {

// The message is written only when the caller gave a buffer with room, but 0 is returned either
// way, so a failure ends the parse even without a message.
int ParseContext::fail(const char* format, ...) {
    if (errorText && errorSize > 0) {
        va_list args;
        va_start(args, format);
        text::vcformat(errorText, errorSize, format, args);
        va_end(args);
    }
    return 0;
}

namespace {

// Maps a section header token to its section; any other token gives Section::None and is then
// treated as a keyword of the current section.
Section headerOf(const char* token) {
    static constexpr struct {
        const char* name;
        Section section;
    } kHeaders[] = {
        {"[DEBUG]", Section::Debug},   {"[PROTOCOL]", Section::Protocol},
        {"[START]", Section::Start},   {"[END]", Section::End},
        {"[DECODE]", Section::Decode}, {"[FIELDS]", Section::Fields},
        {"[PACKET]", Section::Packet},
    };
    for (const auto& h : kHeaders)
        if (is(token, h.name)) return h.section;
    return Section::None;
}

ParserState& parser() {
    return gPresenter.parser;
}
// Valid only once a [PROTOCOL] has moved the index to 0 or more; parseTokens refuses START, END,
// DECODE and FIELDS keywords before that.
ProtocolSpec& current() {
    return gPresenter.protocols[gPresenter.parser.protocol];
}

// KEYWORD = value: takes the "=" and the value with blanks, TABs and LFs as
// the only separators. Returns nullptr after writing the message.
char* keywordValue(ParseContext& ctx, const char* keyword, const char* missingEquals) {
    const int p = parser().protocol;
    // The missingEquals message is formatted with the protocol index as its only argument, so each
    // caller's text must take exactly one %d.
    const char* eq = ctx.tokens.next(kValueSeparators);
    if (!eq || !is(eq, "=")) {
        ctx.fail(missingEquals, p);
        return nullptr;
    }
    char* value = ctx.tokens.next(kValueSeparators);
    // A missing value is reported here and the null pointer returned, so callers only test for
    // null and return 0.
    if (!value) ctx.fail("Missing value after %s in Protocol %d", keyword, p);
    return value;
}

std::uint32_t numberValue(char* token) {
    return TruncateToLow32(ParseNumber(token).value);
}

int enterSection(ParseContext& ctx, Section section) {
    ParserState& ps = parser();
    // [DEBUG] switches debug output off until a DEBUGON inside it; [PROTOCOL] moves to the next
    // protocol slot, so with slots 0 to 6 taken 6 + 1 >= 7 refuses an eighth; [FIELDS] forgets
    // whether fields or a lookup table were being read.
    switch (section) {
        case Section::Debug:
            gPresenter.debugOn = false;
            break;
        case Section::Protocol:
            if (ps.protocol + 1 >= kProtocols)
                return ctx.fail("Maximum number of Protocols reached");
            ++ps.protocol;
            ps.protocolCount = ps.protocol + 1;
            break;
        case Section::Fields:
            ps.mode = FieldsMode::None;
            break;
        default:
            break;
    }
    ps.section = section;
    return 1;
}

int parseDebug(ParseContext& ctx, char* token) {
    if (!is(token, "DEBUGON")) return ctx.fail("Unknown keyword %s in DEBUG section", token);
    gPresenter.debugOn = true;
    return 1;
}

int parseProtocol(ParseContext& ctx, char* token) {
    const int p = parser().protocol;
    // BYTEWISE and BITWISE take no value, and the later one of them wins; the name stays a pointer
    // into the protocol text.
    if (is(token, "NAME")) {
        char* name = keywordValue(ctx, "NAME", "Missing Equals after NAME in Protocol Section %d");
        if (!name) return 0;
        gPresenter.names[p] = name;
        PresenterTrace("Protocol Name: %s\n", name);
    } else if (is(token, "BYTEWISE")) {
        current().bytewise = 1;
    } else if (is(token, "BITWISE")) {
        current().bytewise = 0;
    } else {
        return ctx.fail("Unknown keyword %s in PROTOCOL section", token);
    }
    return 1;
}

// The keywords that [START] and [END] share, over one side's fields.
struct ConditionRefs {
    // References into either the start or the end fields of one ProtocolSpec, so that one parser
    // serves both sections.
    std::uint8_t& type;
    std::uint32_t& event;
    std::uint32_t& mask;
    std::uint32_t* values;
    std::uint8_t& valueCount;
    std::uint8_t& bits;
    std::uint8_t& channel;
    const char* maximumValues;  // message of a 16th VALUE
};

// 1 handled, 0 error, -1 not a shared keyword.
int parseCondition(ParseContext& ctx, char* token, ConditionRefs c, bool isEnd) {
    const int p = parser().protocol;
    if (is(token, "TYPE")) {
        char* v = keywordValue(ctx, "TYPE", "Missing Equals after TYPE in Protocol %d");
        if (!v) return 0;
        // LENGTH and TIMEOUT are accepted as types only in [END].
        if (is(v, "NEXT"))
            c.type = kTypeNext;
        else if (is(v, "SIGNAL"))
            c.type = kTypeSignal;
        else if (is(v, "VALUE"))
            c.type = kTypeValue;
        else if (is(v, "EVENT"))
            c.type = kTypeEvent;
        else if (isEnd && is(v, "LENGTH"))
            c.type = kTypeLength;
        else if (isEnd && is(v, "TIMEOUT"))
            c.type = kTypeTimeout;
        return 1;
    }
    if (is(token, "EVENT")) {
        char* v = keywordValue(ctx, "EVENT", "Missing Equals after EVENT in Protocol %d");
        if (!v) return 0;
        c.event = numberValue(v);
        return 1;
    }
    if (is(token, "VALUE")) {
        char* v = keywordValue(ctx, "VALUE", "Missing Equals after VALUE in Protocol %d");
        if (!v) return 0;
        // At most 15 values fit: with 15 stored, 15 + 1 >= 16 refuses the next one.
        if (c.valueCount + 1 >= kValueSlots) return ctx.fail(c.maximumValues, p);
        c.values[c.valueCount++] = numberValue(v);
        return 1;
    }
    if (is(token, "BITS")) {
        char* v = keywordValue(ctx, "BITS", "Missing Equals after BITS in Protocol %d");
        if (!v) return 0;
        const std::uint32_t bits = numberValue(v) & 0xFFu;
        // Values are compared in a 32-bit window of 1 to 32 bits.
        if (bits < 1 || bits > 32)
            return ctx.fail("BITS %u outside 1 to 32 in Protocol %d", bits, p);
        c.bits = static_cast<std::uint8_t>(bits);
        return 1;
    }
    if (is(token, "MASK")) {
        char* v = keywordValue(ctx, "MASK", "Missing Equals after MASK in Protocol %d");
        if (!v) return 0;
        c.mask = numberValue(v);
        return 1;
    }
    if (is(token, "SIGNAL")) {
        char* v = keywordValue(ctx, "SIGNAL", "Missing Equals after SIGNAL in Protocol %d");
        if (!v) return 0;
        // SIGNAL puts the signal number in bits 4 to 11 and LEVEL adds the level in bits 0 to 3,
        // so LEVEL must come after SIGNAL: SIGNAL = 3 then LEVEL = 1 gives event 0x31 (49), while
        // a LEVEL before SIGNAL is overwritten. SIGNAL also sets the channel to X or Y.
        c.event = (numberValue(v) & 0xFFu) << 4;
        c.channel = kChannelXorY;
        return 1;
    }
    if (is(token, "LEVEL")) {
        char* v = keywordValue(ctx, "LEVEL", "Missing Equals after LEVEL in Protocol %d");
        if (!v) return 0;
        c.event += numberValue(v) & 0xFu;
        return 1;
    }
    if (is(token, "CHANNELX")) {
        c.channel = kChannelX;
        return 1;
    }
    if (is(token, "CHANNELY")) {
        c.channel = kChannelY;
        return 1;
    }
    if (is(token, "CHANNELXORY")) {
        c.channel = kChannelXorY;
        return 1;
    }
    return -1;
}

int parseStart(ParseContext& ctx, char* token) {
    ProtocolSpec& s = current();
    const int r = parseCondition(
        ctx, token,
        {s.startType, s.startEvent, s.startMask, s.startValues, s.startValueCount, s.startBits,
         s.startChannel, "Maximum number of Start values reached in Protocol %d"},
        false);
    // 0 or 1 is the shared parser's own outcome; only -1 falls through to the unknown-keyword
    // message.
    if (r >= 0) return r;
    return ctx.fail("Unknown keyword %s in START section", token);
}

// BYTELENGTH = 4, or BITLENGTH = LEN * 8 + 2: a fixed length, or a field with
// an optional gain and offset, each operator and number a token of its own.
int parseLengthRule(ParseContext& ctx, const char* keyword) {
    const int p = parser().protocol;
    ProtocolSpec& s = current();
    char* v = keywordValue(ctx, keyword, "Missing Equals after LENGTH in Protocol %d");
    if (!v) return 0;
    // Example: BITLENGTH = LEN * 8 + 2 stores lengthInBytes 0, lengthField LEN, gain 8 and offset
    // 2.
    s.lengthInBytes = is(keyword, "BYTELENGTH") ? 1 : 0;
    // A value starting with a digit is a fixed length; anything else names the field the length is
    // read from, optionally followed by a gain and then an offset.
    if (v[0] >= '0' && v[0] <= '9') {
        s.fixedLength = static_cast<std::int32_t>(numberValue(v));
        s.lengthFromField = false;
        PresenterTrace("Packet Length is fixed at %d bits\n", s.fixedLength);
        return 1;
    }
    s.fixedLength = -1;
    s.lengthFromField = true;
    s.lengthField = v;
    s.lengthOffset = 0;
    s.lengthGain = 1.0f;
    PresenterTrace("Packet Length is variable based on field [%s]\n", v);

    // Only the next character is looked at; when it is an operator, the operator is taken as a
    // token of its own and the number after it as the next. The gain is checked before the offset,
    // so they are read in that order only.
    char op = ctx.tokens.firstNonBlank();
    if (op == '*' || op == '/') {
        ctx.tokens.next(kValueSeparators);
        char* n = ctx.tokens.next(kValueSeparators);
        if (!n) return ctx.fail("Missing value after %s in Protocol %d", keyword, p);
        // The factor is truncated toward zero: * 2.5 gives a gain of 2, / 8 a gain of 0.125.
        const double factor = std::trunc(ParseNumber(n).value);
        if (op == '*') {
            s.lengthGain = static_cast<float>(factor);
        } else {
            // A division by 0 leaves the length as read: no gain.
            s.lengthGain = factor != 0.0 ? static_cast<float>(1.0 / factor) : 1.0f;
        }
        PresenterTrace("  length gain is %f\n", static_cast<double>(s.lengthGain));
    }
    op = ctx.tokens.firstNonBlank();
    if (op == '+' || op == '-') {
        ctx.tokens.next(kValueSeparators);
        char* n = ctx.tokens.next(kValueSeparators);
        if (!n) return ctx.fail("Missing value after %s in Protocol %d", keyword, p);
        const std::int32_t offset = TruncateToInt32(ParseNumber(n).value);
        // Negating in unsigned arithmetic wraps instead of overflowing: - 2 stores -2, and the
        // most negative int32 stays as it is.
        s.lengthOffset =
            op == '+' ? offset : static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(offset));
        PresenterTrace("  length offset is %d\n", s.lengthOffset);
    }
    return 1;
}

int parseEnd(ParseContext& ctx, char* token) {
    ProtocolSpec& s = current();
    const int r =
        parseCondition(ctx, token,
                       {s.endType, s.endEvent, s.endMask, s.endValues, s.endValueCount, s.endBits,
                        s.endChannel, "Maximum number of End values reached in Protocol %d"},
                       true);
    if (r >= 0) return r;
    // This is the TIMEOUT keyword with its value in microseconds; TYPE = TIMEOUT is handled by the
    // shared parser above.
    if (is(token, "TIMEOUT")) {
        char* v = keywordValue(ctx, "TIMEOUT", "Missing Equals after TIMEOUT in Protocol %d");
        if (!v) return 0;
        s.timeout = static_cast<double>(numberValue(v));
        return 1;
    }
    if (is(token, "BYTELENGTH") || is(token, "BITLENGTH")) return parseLengthRule(ctx, token);
    if (is(token, "EXCLUDE")) {
        s.exclude = 1;
        return 1;
    }
    return ctx.fail("Unknown keyword %s in END section", token);
}

// [A][B][C]=[X][Y][Z]: up to three bracketed numbers on each side.
int parseSubstitution(ParseContext& ctx, char* token, Substitution& sub) {
    const int p = parser().protocol;
    const char* eq = std::strchr(token, '=');
    const char* end = token + std::strlen(token);
    // Each '[' on a side starts one number, of which the low 8 bits are kept, and a fourth bracket
    // on one side fails. Without '=' every bracket is on the from side and the to side stays
    // empty. Example: [1][2]=[3] gives fromLength 2 and toLength 1.
    auto side = [&](const char* from, const char* to, std::uint8_t* bytes, std::uint8_t& count) {
        for (const char* c = from; c < to; ++c) {
            if (*c != '[') continue;
            if (count == kSubstitutionBytes) return false;
            bytes[count++] =
                static_cast<std::uint8_t>(TruncateToLow32(ParseBracketNumber(c + 1).value) & 0xFFu);
        }
        return true;
    };
    // Clearing the slot makes both counts start at 0.
    sub = Substitution{};
    if (!side(token, eq ? eq : end, sub.from, sub.fromLength) ||
        (eq && !side(eq + 1, end, sub.to, sub.toLength)))
        return ctx.fail("More than 3 bytes on one side of substitution %s in Protocol %d", token,
                        p);
    return 1;
}

int parseDecode(ParseContext& ctx, char* token) {
    static constexpr struct {
        const char* name;
        std::uint32_t kind;
    } kSteps[] = {
        {"NRZI", kStepNrzi},   {"MANCHESTER", kStepManchester},
        {"ADDIN", kStepAddin}, {"INVERT", kStepInvert},
        {"ZBI5", kStepZbi5},   {"ZBI6", kStepZbi6},
    };
    ProtocolSpec& s = current();
    std::uint32_t kind = 0;
    for (const auto& step : kSteps)
        if (is(token, step.name)) kind = step.kind;
    // A token starting with '[' is a substitution, allowed only while the protocol is bytewise,
    // which it is by default until a BITWISE is read.
    if (kind == 0 && token[0] == '[') {
        if (!s.bytewise)
            return ctx.fail(
                "Substitutions are only allowed for Bytewise streams. Either comment out the "
                "substitutions or "
                "change BITWISE to BYTEWISE.");
        kind = kStepSubstitution;
    }
    if (kind == 0) return ctx.fail("Unknown keyword %s in DECODE section", token);
    // Substitutions count as decode steps, so steps and substitutions together stay at 15 or fewer
    // and the substitution count never exceeds the step count.
    if (s.decodeStepCount + 1 >= kStepSlots) return ctx.fail("Maximum number of Decodes reached");
    if (kind == kStepSubstitution) {
        if (!parseSubstitution(ctx, token, s.substitutions[s.substitutionCount])) return 0;
        ++s.substitutionCount;
    }
    // Steps are kept in the order the file lists them.
    s.decodeSteps[s.decodeStepCount++] = kind;
    return 1;
}

int parseTokens(ParseContext& ctx) {
    ParserState& ps = parser();
    while (char* token = ctx.tokens.next(kMainSeparators)) {
        PresenterTrace("Token: {%s}\n", token);
        const Section header = headerOf(token);
        if (header != Section::None) {
            if (!enterSection(ctx, header)) return 0;
            continue;
        }
        // These sections write into current(), so a keyword in them before the first [PROTOCOL]
        // would index protocol -1; it is refused instead.
        const bool needsProtocol = ps.section == Section::Start || ps.section == Section::End ||
                                   ps.section == Section::Decode || ps.section == Section::Fields;
        if (needsProtocol && ps.protocol < 0)
            return ctx.fail("Keyword %s before the first PROTOCOL section", token);
        int ok = 0;
        switch (ps.section) {
            // Keywords before any header and any in [PACKET] are refused; [PACKET] takes no
            // keywords.
            case Section::None:
                ok = ctx.fail("Unknown keyword %s in CHANNEL section", token);
                break;
            case Section::Debug:
                ok = parseDebug(ctx, token);
                break;
            case Section::Protocol:
                ok = parseProtocol(ctx, token);
                break;
            case Section::Packet:
                ok = ctx.fail("Unknown keyword %s in PACKET section", token);
                break;
            case Section::Start:
                ok = parseStart(ctx, token);
                break;
            case Section::End:
                ok = parseEnd(ctx, token);
                break;
            case Section::Decode:
                ok = parseDecode(ctx, token);
                break;
            case Section::Fields:
                ok = ParseFieldsToken(ctx, token);
                break;
        }
        if (!ok) return 0;
    }
    // Reached only when every token was accepted; the result of the final checks is the parse's
    // result.
    return FinishProtocolFile(ctx);
}

// Copies the file's characters into the protocol text, reading CR LF as LF
// (a file saved on Windows parses like the same file with LF line ends), and
// cuts it at 100,000 characters.
void loadText(const char* data, std::size_t length) {
    PresenterState& s = gPresenter;
    std::size_t out = 0;
    for (std::size_t i = 0; i < length && out < kTextSize; ++i) {
        // Only a CR directly followed by LF is dropped and a lone CR is kept. Example: A CR LF B
        // becomes A LF B with length 3.
        if (data[i] == '\r' && i + 1 < length && data[i + 1] == '\n') continue;
        s.text[out++] = data[i];
    }
    // Zero-filling the rest, including the byte past kTextSize, keeps the text terminated and
    // leaves nothing of a longer earlier file behind.
    std::memset(s.text + out, 0, sizeof s.text - out);
    s.textLength = out;
}

int parseLoadedText(char* errorText, std::size_t errorSize) {
    PresenterState& s = gPresenter;
    PresenterTrace("Protocol File Size: %d\n", static_cast<int>(s.textLength));
    // Preprocessing runs in place before the tokenizer starts over the text, so the tokens and
    // every name kept from them point into gPresenter.text.
    PreprocessProtocolText(s.text, s.textLength);
    ParseContext ctx{Tokenizer(s.text), errorText, errorSize};
    return parseTokens(ctx);
}

}  // namespace

int ParseProtocolText(const char* data, std::size_t length, char* errorText,
                      std::size_t errorSize) {
    // A protocol held in memory gets the same CR LF handling, cut and parse as one read from a
    // file.
    loadText(data, length);
    return parseLoadedText(errorText, errorSize);
}

int ParseProtocolFile(const char* path, char* errorText, std::size_t errorSize) {
    // Only a regular file is a protocol file: a folder opens but cannot be
    // read, and a device would hand over whatever it produces. A file that
    // cannot be read counts as one that cannot be opened.
    files::File file(path, files::File::RegularOnly{});
    // Twice the text size (plus a CR LF) always yields the 100,000 characters
    // that are kept, whatever the line ends.
    static char raw[2 * kTextSize + 2];
    // The buffer is static, so its 200,002 bytes are not placed on the stack.
    const std::size_t got = file ? std::fread(raw, 1, sizeof raw, file.get()) : 0;
    // On a failed open or read the protocol text and tables are left as they were and only the
    // message is written; the context exists just to format it.
    if (!file || std::ferror(file.get())) {
        ParseContext ctx{Tokenizer(gPresenter.text), errorText, errorSize};
        return ctx.fail("Can not open file %s", path);
    }
    loadText(raw, got);
    return parseLoadedText(errorText, errorSize);
}

}  // namespace veltra::presenter
