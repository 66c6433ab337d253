// The protocol-file parser: text rules, keywords, the tables they fill, and
// every message.
#include "presenter/protocol_parser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "presenter/presenter_state.h"
#include "presenter/protocol_text.h"
#include "presenter_test_util.h"

namespace veltra::presenter {
namespace {

using test::parseFile;
using test::parseText;

// Protocol p of the last parse.
const ProtocolSpec& protocol(int p) {
    return gPresenter.protocols[p];
}
// Field i of layout `layout` in protocol p.
const FieldSpec& field(int p, int layout, int i) {
    return gPresenter.fields[p][layout][i];
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// ---- numbers ------------------------------------------------------------

TEST(ParseNumber, SuffixesBasesAndFractions) {
    // Worked examples: the suffix H reads hex (7EH is 126), B reads binary (1010B is 10) and D
    // reads decimal. A fraction gives its digit count (2.50 has 2). "0X10", "", "-" all give 0,
    // "12A" gives 12, and "FFFFFFFFH" gives all 32 bits.
    const struct {
        const char* text;
        double value;
        int fraction;
    } cases[] = {
        {"7EH", 126, 0}, {"1010B", 10, 0}, {"12D", 12, 0}, {"-1.25", -1.25, 2},
        {"0X10", 0, 0},  {"", 0, 0},       {"42", 42, 0},  {"FFFFFFFFH", 4294967295.0, 0},
        {"1B", 1, 0},    {"2.50", 2.5, 2}, {"-", 0, 0},    {"12A", 12, 0},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        // ParseNumber takes a writable char pointer, so each case is copied into a string first.
        const ParsedNumber n = ParseNumber(text.data());
        EXPECT_EQ(n.value, c.value) << c.text;
        EXPECT_EQ(n.fractionDigits, c.fraction) << c.text;
    }
}

TEST(ParseNumber, WholeNumbersKeepTheirLow32Bits) {
    // 2^32 + 5 keeps its low 32 bits, 5. -1.9 cuts to -1, which wraps to 0xFFFFFFFF. Infinity
    // gives 0, and 2^31 as an int32 wraps to INT32_MIN.
    EXPECT_EQ(TruncateToLow32(4294967296.0 + 5), 5u);
    EXPECT_EQ(TruncateToLow32(-1.9), 0xFFFFFFFFu);
    EXPECT_EQ(TruncateToLow32(1e300), TruncateToLow32(1e300));  // defined, whatever it is
    EXPECT_EQ(TruncateToLow32(std::numeric_limits<double>::infinity()), 0u);
    EXPECT_EQ(TruncateToInt32(2147483648.0), INT32_MIN);
}

// ---- preprocessing and tokens ------------------------------------------------

TEST(Preprocess, LiteralsKeepCaseAndCommentsEndThem) {
    // Outside literals the text is upper-cased. The blank in a $ literal becomes an underscore,
    // the literal ends at the comma or comment, and ";note" is blanked out to the end of its line
    // with five spaces, so the length stays the same.
    std::string text = "name = $Hi there;note\nfields a.8.h, $Two words,x.1.d\tvalue";
    PreprocessProtocolText(text.data(), text.size());
    EXPECT_EQ(text, "NAME = $Hi_there     \nFIELDS A.8.H, $Two_words,X.1.D\tVALUE");
}

TEST(Tokenizer, ValueSeparatorsKeepTheComma) {
    // The value separators leave the comma on "7EH,", and once the text runs out every later call
    // returns nullptr again.
    std::string text = "VALUE = 7EH, NEXT";
    Tokenizer t(text.data());
    EXPECT_STREQ(t.next(kMainSeparators), "VALUE");
    EXPECT_STREQ(t.next(kValueSeparators), "=");
    EXPECT_STREQ(t.next(kValueSeparators), "7EH,");
    EXPECT_STREQ(t.next(kMainSeparators), "NEXT");
    EXPECT_EQ(t.next(kMainSeparators), nullptr);
    EXPECT_EQ(t.next(kMainSeparators), nullptr);
}

// ---- errors ---------------------------------------------------------------------

struct ErrorCase {
    // Test name, protocol text to parse, and the exact message the parse must report.
    const char* name;
    std::string text;
    std::string message;
};

// Opens protocol 0 with a NAME, so each case reaches the section it is about.
const std::string P = "[PROTOCOL] NAME = A\n";

std::vector<ErrorCase> errorCases() {
    // Messages are compared in full, including their wording and the protocol index. "BITS=8" with
    // no blanks is one token, BYTELENGTH is reported as LENGTH, and the repeat counts go past each
    // table limit. Fifteen INVERT steps plus one substitution make 16 decode entries, so a
    // substitution takes a decode slot.
    std::vector<ErrorCase> c = {
        {"TokenBeforeSection", "HELLO", "Unknown keyword HELLO in CHANNEL section"},
        {"Debug", "[DEBUG] DEBUGOFF", "Unknown keyword DEBUGOFF in DEBUG section"},
        {"Protocol", "[PROTOCOL] SIZE", "Unknown keyword SIZE in PROTOCOL section"},
        {"Packet", P + "[PACKET] ANY", "Unknown keyword ANY in PACKET section"},
        {"StartBitsWithoutBlanks", P + "[START] BITS=8", "Unknown keyword BITS=8 in START section"},
        {"End", P + "[END] LATER", "Unknown keyword LATER in END section"},
        {"Decode", P + "[DECODE] UNZIP", "Unknown keyword UNZIP in DECODE section"},
        {"Name", "[PROTOCOL] NAME A", "Missing Equals after NAME in Protocol Section 0"},
        {"Type", P + "[START] TYPE VALUE", "Missing Equals after TYPE in Protocol 0"},
        {"Event", P + "[END] EVENT 2", "Missing Equals after EVENT in Protocol 0"},
        {"Value", P + "[START] VALUE 1", "Missing Equals after VALUE in Protocol 0"},
        {"Bits", P + "[END] BITS 8", "Missing Equals after BITS in Protocol 0"},
        {"Mask", P + "[START] MASK FFH", "Missing Equals after MASK in Protocol 0"},
        {"Signal", P + "[START] SIGNAL 3", "Missing Equals after SIGNAL in Protocol 0"},
        {"Level", P + "[END] LEVEL 1", "Missing Equals after LEVEL in Protocol 0"},
        {"Timeout", P + "[END] TIMEOUT 100", "Missing Equals after TIMEOUT in Protocol 0"},
        {"Length", P + "[END] BYTELENGTH 4", "Missing Equals after LENGTH in Protocol 0"},
        {"KeywordLast", P + "[START] TYPE", "Missing Equals after TYPE in Protocol 0"},
        {"SecondProtocolIndex", P + "[PROTOCOL] NAME = B [START] MASK",
         "Missing Equals after MASK in Protocol 1"},
        {"StartValues", P + "[START]" + repeat(" VALUE = 1", 16),
         "Maximum number of Start values reached in Protocol 0"},
        {"EndValues", P + "[END]" + repeat(" VALUE = 1", 16),
         "Maximum number of End values reached in Protocol 0"},
        {"Decodes", P + "[DECODE]" + repeat(" NRZI", 16), "Maximum number of Decodes reached"},
        {"SubstitutionsCountAsDecodes", P + "[DECODE]" + repeat(" INVERT", 15) + " [1]=[2]",
         "Maximum number of Decodes reached"},
        {"Bytewise", "[PROTOCOL] NAME = A BITWISE [DECODE] [7DH][5EH]=[7EH]",
         "Substitutions are only allowed for Bytewise streams. Either comment out the "
         "substitutions or change "
         "BITWISE to BYTEWISE."},
        {"InputModifiers", P + "[FIELDS] FIELDS NAME",
         "Error looking for input modifiers for fieldname NAME"},
        {"EmptyInputModifiers", P + "[FIELDS] FIELDS NAME..H",
         "Error looking for input modifiers for fieldname NAME"},
        {"OutputModifiers", P + "[FIELDS] FIELDS NAME.8",
         "Error looking for output modifiers for fieldname NAME"},
        {"OutputModifiersEmpty", P + "[FIELDS] FIELDS NAME.8.",
         "Error looking for output modifiers for fieldname NAME"},
        {"LengthFieldMissing", P + "[END] TYPE = LENGTH BITLENGTH = LEN [FIELDS] FIELDS SIZE.8.D",
         "Variable Length Packet fieldname [LEN] not found in fields"},
        // Limits of the tables and values that later code relies on.
        {"Protocols", repeat("[PROTOCOL] NAME = A ", 8), "Maximum number of Protocols reached"},
        {"StartBeforeProtocol", "[START] TYPE = VALUE",
         "Keyword TYPE before the first PROTOCOL section"},
        {"EndBeforeProtocol", "[END] EXCLUDE", "Keyword EXCLUDE before the first PROTOCOL section"},
        {"DecodeBeforeProtocol", "[DECODE] NRZI", "Keyword NRZI before the first PROTOCOL section"},
        {"FieldsBeforeProtocol", "[FIELDS] FIELDS",
         "Keyword FIELDS before the first PROTOCOL section"},
        {"SubstitutionFrom", P + "[DECODE] [1][2][3][4]=[5]",
         "More than 3 bytes on one side of substitution [1][2][3][4]=[5] in Protocol 0"},
        {"SubstitutionTo", P + "[DECODE] [1]=[2][3][4][5]",
         "More than 3 bytes on one side of substitution [1]=[2][3][4][5] in Protocol 0"},
        {"Fields", P + "[FIELDS] FIELDS" + repeat(" F.1.H", 128),
         "Maximum number of Fields reached in Layout 0"},
        {"Layouts", P + "[FIELDS]" + repeat(" FIELDS F.1.H", 128),
         "Maximum number of Layouts reached"},
        {"LookupTables", P + "[FIELDS]" + repeat(" LOOKUP T", 65),
         "Maximum number of Lookup tables reached in Protocol 0"},
        {"LookupEntries", P + "[FIELDS] LOOKUP T" + repeat("\n[1]$x", 128),
         "Maximum number of Lookup entries reached in table T"},
        {"FieldBeforeFields", P + "[FIELDS] CMD.8.H",
         "Field CMD.8.H before FIELDS or LOOKUP in Protocol 0"},
        {"FieldsModeEndsWithItsSection",
         P + "[FIELDS] FIELDS A.8.H [PROTOCOL] NAME = B [FIELDS] C.8.H",
         "Field C.8.H before FIELDS or LOOKUP in Protocol 1"},
        {"ValueLast", "[PROTOCOL] NAME =", "Missing value after NAME in Protocol 0"},
        {"LengthGainLast", P + "[END] BITLENGTH = LEN *",
         "Missing value after BITLENGTH in Protocol 0"},
        {"LookupLast", P + "[FIELDS] LOOKUP", "Missing name after LOOKUP in Protocol 0"},
        {"BitsAbove32", P + "[START] BITS = 33", "BITS 33 outside 1 to 32 in Protocol 0"},
        {"BitsZero", P + "[END] BITS = 0", "BITS 0 outside 1 to 32 in Protocol 0"},
        {"ConditionWide", P + "[FIELDS] FIELDS A.40=1.H", "Conditional field A wider than 32 bits"},
        {"LengthFieldWide", P + "[END] TYPE = LENGTH BITLENGTH = LEN [FIELDS] FIELDS LEN.33.D",
         "Length field LEN wider than 32 bits in Protocol 0"},
        {"LengthFieldVariable", P + "[END] TYPE = LENGTH BITLENGTH = LEN [FIELDS] FIELDS LEN.N.D",
         "Length field LEN has no fixed width in Protocol 0"},
        {"LengthFieldAfterVariable",
         P + "[END] TYPE = LENGTH BITLENGTH = LEN [FIELDS] FIELDS D.N.H LEN.8.D",
         "Length field LEN follows a variable width field in Protocol 0"},
        {"FieldTooWide", P + "[FIELDS] FIELDS A.99999999999.H", "Field A wider than 524280 bits"},
        {"NoName", "[PROTOCOL] BYTEWISE", "Protocol 0 has no NAME"},
        {"FieldNamedAfterItsProtocol", P + "[FIELDS] FIELDS A.8.H",
         "Field A is named after its own Protocol 0"},
        {"LayerLoop",
         "[PROTOCOL] NAME = A [FIELDS] FIELDS B.8.H [PROTOCOL] NAME = B [FIELDS] FIELDS C.8.H "
         "[PROTOCOL] NAME = C [FIELDS] FIELDS A.8.I",
         "Layered protocols form a loop through A"},
    };
    return c;
}

// Lets gtest print a failing case by its name instead of its bytes.
void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class ParserError : public testing::TestWithParam<ErrorCase> {};

// Each case parses from reset tables and must return 0 with exactly its message.
TEST_P(ParserError, StopsWithItsMessage) {
    const test::ParseResult r = parseText(GetParam().text);
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.error, GetParam().message);
}

// Test names are the case names, which must therefore be unique valid identifiers.
INSTANTIATE_TEST_SUITE_P(Messages, ParserError, testing::ValuesIn(errorCases()),
                         [](const testing::TestParamInfo<ErrorCase>& param) {
                             return std::string(param.param.name);
                         });

TEST(ParserErrors, UnopenableFile) {
    const test::ParseResult r = parseFile("/nonexistent/dir/proto.txt");
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.error, "Can not open file /nonexistent/dir/proto.txt");
}

TEST(ParserErrors, MessageStaysInsideTheCallersBuffer) {
    // A 5000-character unknown token makes the message far longer than the buffer.
    const std::string token(5000, 'Q');
    ResetPresenterTables();
    std::string text = "[PROTOCOL] " + token;
    char buffer[2100];
    std::memset(buffer, '#', sizeof buffer);
    testing::internal::CaptureStdout();
    // The buffer is 2100 bytes, but only 2000 is passed as its size, and every byte starts as '#'.
    EXPECT_EQ(ParseProtocolText(text.data(), text.size(), buffer, 2000), 0);
    testing::internal::GetCapturedStdout();
    // The message is cut to 1999 characters plus its terminator, and the 100 bytes after the size
    // passed stay '#'.
    EXPECT_EQ(std::strlen(buffer), 1999u);
    EXPECT_EQ(std::string(buffer, 24), "Unknown keyword QQQQQQQQ");
    for (std::size_t i = 2000; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], '#') << i;
}

// ---- sections and keywords ----------------------------------------------------------

TEST(ParserStart, KeywordsFillTheStartCondition) {
    ASSERT_EQ(
        parseText(P +
                  "[START] TYPE = VALUE VALUE = 7EH VALUE = 1010B BITS = 12 MASK = 0FFFH CHANNELY\n"
                  "[END] TYPE = SIGNAL SIGNAL = 3 LEVEL = 1 TIMEOUT = 250 EXCLUDE")
            .ok,
        1);
    const ProtocolSpec& s = protocol(0);
    // TYPE = VALUE selects kTypeValue, 7EH and 1010B are read as 126 and 10, and MASK 0FFFH as
    // 0xFFF.
    EXPECT_EQ(s.startType, kTypeValue);
    ASSERT_EQ(s.startValueCount, 2);
    EXPECT_EQ(s.startValues[0], 126u);
    EXPECT_EQ(s.startValues[1], 10u);
    EXPECT_EQ(s.startBits, 12);
    EXPECT_EQ(s.startMask, 0xFFFu);
    EXPECT_EQ(s.startChannel, kChannelY);
    EXPECT_EQ(s.endType, kTypeSignal);
    EXPECT_EQ(s.endEvent, 49u);  // line 3 high
    // With no CHANNEL keyword in the END section, SIGNAL leaves the end channel at kChannelXorY.
    EXPECT_EQ(s.endChannel, kChannelXorY);
    EXPECT_EQ(s.timeout, 250.0);
    EXPECT_EQ(s.exclude, 1);
}

TEST(ParserStart, TypeWordsOfTheOtherSectionChangeNothing) {
    // LENGTH is not taken as a START type, so the start type stays at kTypeNext, while TIMEOUT is
    // accepted in END.
    ASSERT_EQ(parseText(P + "[START] TYPE = LENGTH [END] TYPE = TIMEOUT").ok, 1);
    EXPECT_EQ(protocol(0).startType, kTypeNext);
    EXPECT_EQ(protocol(0).endType, kTypeTimeout);
}

TEST(ParserStart, FifteenValuesFit) {
    // Fifteen start values fit; the sixteenth gives the StartValues message.
    ASSERT_EQ(parseText(P + "[START]" + repeat(" VALUE = 2", 15)).ok, 1);
    EXPECT_EQ(protocol(0).startValueCount, 15);
}

TEST(ParserStart, LaterChannelOverridesSignal) {
    ASSERT_EQ(parseText(P + "[START] SIGNAL = 3 LEVEL = 1 CHANNELX").ok, 1);
    // SIGNAL = 3 with LEVEL = 1 gives 0x31, the same value as endEvent 49 above, and the later
    // CHANNELX replaces the channel that SIGNAL set.
    EXPECT_EQ(protocol(0).startEvent, 0x31u);
    EXPECT_EQ(protocol(0).startChannel, kChannelX);
}

TEST(ParserEnd, LengthRules) {
    // A plain number is a fixed length, counted in bytes for BYTELENGTH.
    ASSERT_EQ(parseText(P + "[END] TYPE = LENGTH BYTELENGTH = 4").ok, 1);
    EXPECT_EQ(protocol(0).fixedLength, 4);
    EXPECT_FALSE(protocol(0).lengthFromField);
    EXPECT_EQ(protocol(0).lengthInBytes, 1);

    ASSERT_EQ(
        parseText(P +
                  "[END] TYPE = LENGTH BITLENGTH = LEN * 8 + 2 [FIELDS] FIELDS HEAD.4.H LEN.8L.D")
            .ok,
        1);
    const ProtocolSpec& s = protocol(0);
    // -1 marks a length taken from a field. LEN * 8 + 2 gives gain 8 and offset 2. LEN comes after
    // HEAD's 4 bits, so its position is 4, and the L modifier makes it least significant bit
    // first.
    EXPECT_EQ(s.fixedLength, -1);
    EXPECT_TRUE(s.lengthFromField);
    EXPECT_STREQ(s.lengthField, "LEN");
    EXPECT_EQ(s.lengthGain, 8.0f);
    EXPECT_EQ(s.lengthOffset, 2);
    EXPECT_EQ(s.lengthInBytes, 0);
    EXPECT_EQ(s.lengthFieldPosition, 4u);
    EXPECT_EQ(s.lengthFieldWidth, 8u);
    EXPECT_EQ(s.lengthFieldMsbFirst, 0);

    ASSERT_EQ(parseText(P + "[END] TYPE = LENGTH BYTELENGTH = N / 0 - 1 [FIELDS] FIELDS N.8Y.D").ok,
              1);
    // Division by 0 leaves the gain at 1, and the END channel follows N's Y modifier.
    EXPECT_EQ(protocol(0).lengthGain, 1.0f);  // no division by 0
    EXPECT_EQ(protocol(0).lengthOffset, -1);
    EXPECT_EQ(protocol(0).endChannel, kChannelY);  // the length field's channel
}

TEST(ParserEnd, LastLengthFieldFoundWins) {
    ASSERT_EQ(parseText(P + "[END] TYPE = LENGTH BITLENGTH = LEN [FIELDS] FIELDS LEN.8.D FIELDS "
                            "H.3X.H B.5Y.H LEN.4X.D")
                  .ok,
              1);
    // The LEN in the second layout wins: position 3 is H's width alone, and B's 5 bits, on channel
    // Y, are not counted.
    EXPECT_EQ(protocol(0).lengthFieldPosition, 3u);
    EXPECT_EQ(protocol(0).lengthFieldWidth, 4u);
}

TEST(ParserDecode, StepsAndSubstitutionsInFileOrder) {
    ASSERT_EQ(
        parseText(
            P +
            "[DECODE] NRZI [7DH][5EH]=[7EH] MANCHESTER ADDIN INVERT ZBI5 ZBI6 [1][2][3]=[4][5][6]")
            .ok,
        1);
    const ProtocolSpec& s = protocol(0);
    // Steps are kept in file order, and each substitution holds its own step slot with kind 8,
    // here second and last.
    const std::uint32_t kinds[] = {1, 8, 4, 16, 32, 64, 128, 8};
    ASSERT_EQ(s.decodeStepCount, 8);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(s.decodeSteps[i], kinds[i]) << i;
    ASSERT_EQ(s.substitutionCount, 2);
    // [7DH][5EH]=[7EH] keeps two from-bytes and one to-byte, and [1][2][3]=[4][5][6] keeps three
    // on each side.
    EXPECT_EQ(s.substitutions[0].fromLength, 2);
    EXPECT_EQ(s.substitutions[0].from[0], 0x7D);
    EXPECT_EQ(s.substitutions[0].from[1], 0x5E);
    EXPECT_EQ(s.substitutions[0].toLength, 1);
    EXPECT_EQ(s.substitutions[0].to[0], 0x7E);
    EXPECT_EQ(s.substitutions[1].toLength, 3);
    EXPECT_EQ(s.substitutions[1].to[2], 6);
}

TEST(ParserDebug, SectionSwitchesOffAndKeywordOn) {
    ASSERT_EQ(parseText("[DEBUG] DEBUGON").ok, 1);
    EXPECT_TRUE(gPresenter.debugOn);
    // A second [DEBUG] header turns DEBUGON off again.
    ASSERT_EQ(parseText("[DEBUG] DEBUGON [DEBUG]").ok, 1);
    EXPECT_FALSE(gPresenter.debugOn);
    gPresenter.debugOn = true;
    ASSERT_EQ(parseText(P).ok, 1);
    // debugOn is set by hand before the parse to show that the parse clears it.
    EXPECT_FALSE(gPresenter.debugOn) << "a new parse starts without DEBUGON";
}

// ---- fields ---------------------------------------------------------------------

TEST(ParserFields, KindsAndModifiers) {
    ASSERT_EQ(
        parseText(
            P +
            "[FIELDS] FIELDS CMD.8.H ADDR.8.D LEN.8X.D DATA.NY.H [4] [!2] $Start of frame\n"
            "FLAGS.4LM.DH C.8.HA T.1.TF W.16.D*2.5 G.8.D/4 K.8.D*-2 O.8.H+1.125-3 TIME.16.D$ ms\n"
            "TYPE.8.H=1 KIND.8=2.D IGN.8.IS")
            .ok,
        1);
    // Eighteen fields in one layout: the bus events [4] and [!2] and the literal each count as a
    // field.
    ASSERT_EQ(gPresenter.layoutCount[0], 1);
    ASSERT_EQ(gPresenter.fieldCount[0][0], 18);
    // Worked results: DATA.NY gets width -1 on channel Y (2), LEN.8X gets channel X (1), FLAGS
    // with output DH gets base 10, C with HA gets base 1, and TIME with D$ gets base 10.
    const struct {
        int i;
        const char* name;
        int width;
        int channel;
        int base;
    } layout[] = {
        {0, "CMD", 8, 1, 16},   {1, "ADDR", 8, 1, 10},   {2, "LEN", 8, 1, 10},
        {3, "DATA", -1, 2, 16}, {7, "FLAGS", 4, 1, 10},  {8, "C", 8, 1, 1},
        {9, "T", 1, 1, 16},     {14, "TIME", 16, 1, 10},
    };
    for (const auto& l : layout) {
        const FieldSpec& f = field(0, 0, l.i);
        EXPECT_STREQ(f.name, l.name);
        EXPECT_EQ(f.width, l.width) << l.name;
        EXPECT_EQ(f.channel, l.channel) << l.name;
        EXPECT_EQ(f.base, l.base) << l.name;
    }
    EXPECT_TRUE(field(0, 0, 3).variable);
    EXPECT_TRUE(field(0, 0, 4).isBusEvent);
    // [4] is bus event 4, and the ! in [!2] makes it -2.
    EXPECT_EQ(field(0, 0, 4).busEvent, 4);
    EXPECT_EQ(field(0, 0, 5).busEvent, -2);
    EXPECT_STREQ(field(0, 0, 6).literal, "Start of frame");
    EXPECT_EQ(field(0, 0, 7).msbFirst, 0);  // L wins over M
    EXPECT_TRUE(field(0, 0, 9).trueFalse);
    EXPECT_EQ(field(0, 0, 10).gain, 2.5);
    // W's gain 2.5 carries its one decimal digit, and G's /4 is a gain of 0.25.
    EXPECT_EQ(field(0, 0, 10).decimals, 1);
    EXPECT_EQ(field(0, 0, 11).gain, 0.25);
    EXPECT_EQ(field(0, 0, 12).gain, -2.0);
    EXPECT_EQ(field(0, 0, 12).offset, 0.0);
    EXPECT_EQ(field(0, 0, 13).offset, -3.0);  // '-' wins over '+'
    // O.8.H+1.125-3: only the -3 offset is kept, while the decimals, 3, come from the three digits
    // of 1.125.
    EXPECT_EQ(field(0, 0, 13).decimals, 3);
    EXPECT_STREQ(field(0, 0, 14).suffix, " ms");
    EXPECT_TRUE(field(0, 0, 15).conditional);
    EXPECT_EQ(field(0, 0, 15).conditionValue, 1u);
    EXPECT_EQ(field(0, 0, 15).base, 16);
    EXPECT_TRUE(field(0, 0, 16).conditional);
    // The condition =2 is taken in the input modifiers of KIND as well as after the output letter
    // of TYPE.
    EXPECT_EQ(field(0, 0, 16).conditionValue, 2u);
    EXPECT_TRUE(field(0, 0, 17).ignore);
}

TEST(ParserFields, DivisionByZeroIsNoGain) {
    // "/0" leaves the gain at 1, and in "*3/0" it also cancels the *3.
    ASSERT_EQ(parseText(P + "[FIELDS] FIELDS V.8.D/0 W.8.D*3/0").ok, 1);
    EXPECT_EQ(field(0, 0, 0).gain, 1.0);
    EXPECT_EQ(field(0, 0, 1).gain, 1.0);
}

TEST(ParserFields, CommentEndsALiteral) {
    // The comment ends the literal, and X on the next line is a field of its own.
    ASSERT_EQ(parseText(P + "[FIELDS] FIELDS $Hi there;note\nX.8.H").ok, 1);
    ASSERT_EQ(gPresenter.fieldCount[0][0], 2);
    EXPECT_STREQ(field(0, 0, 0).literal, "Hi there");
    EXPECT_STREQ(field(0, 0, 1).name, "X");
}

TEST(ParserFields, LiteralSwallowsAFieldAfterABlank) {
    // A literal runs to the end of its line, so CMD.8.H becomes part of the text and not a field.
    ASSERT_EQ(parseText(P + "[FIELDS] FIELDS $Start of frame CMD.8.H\n").ok, 1);
    ASSERT_EQ(gPresenter.fieldCount[0][0], 1);
    EXPECT_STREQ(field(0, 0, 0).literal, "Start of frame CMD.8.H");
}

TEST(ParserFields, LookupTablesKeepTheirBlanksAsUnderscores) {
    // "ignored" is not a lookup entry, and "[3]" with no $ text adds nothing, so the table keeps
    // two entries.
    ASSERT_EQ(
        parseText(P +
                  "[FIELDS] LOOKUP CMDS\n[1]$Read\n[2]$Write Data\nignored\n[3]\nFIELDS CMDS.8.L")
            .ok,
        1);
    const ProtocolSpec& s = protocol(0);
    ASSERT_EQ(s.lookupTableCount, 1);
    const LookupTable& t = s.lookupTables[0];
    EXPECT_STREQ(t.name, "CMDS");
    ASSERT_EQ(t.count, 2);
    EXPECT_EQ(t.values[0], 1u);
    EXPECT_STREQ(t.texts[0], "Read");
    EXPECT_EQ(t.values[1], 2u);
    EXPECT_STREQ(t.texts[1], "Write_Data");
    EXPECT_TRUE(field(0, 0, 0).lookup);
    // A lookup field (L output) still has base 16.
    EXPECT_EQ(field(0, 0, 0).base, 16);
}

TEST(ParserFields, LayoutIndexCountsTheWholeFile) {
    // The layout index runs over the whole file: B's only layout is index 1, and its slot 0 stays
    // empty.
    ASSERT_EQ(
        parseText(
            "[PROTOCOL] NAME = A [FIELDS] FIELDS X.8.H [PROTOCOL] NAME = B [FIELDS] FIELDS Y.8.H")
            .ok,
        1);
    EXPECT_EQ(gPresenter.layoutCount[0], 1);
    EXPECT_EQ(gPresenter.layoutCount[1], 2);
    EXPECT_EQ(gPresenter.fieldCount[1][0], 0);
    EXPECT_STREQ(field(1, 1, 0).name, "Y");
}

TEST(ParserFields, SlotsOfAnEarlierParseDoNotSurvive) {
    // A second parse from reset tables leaves no gain, offset or field count from the first.
    ASSERT_EQ(parseText(P + "[FIELDS] FIELDS A1.8.D*3+1 B.8.H").ok, 1);
    ASSERT_EQ(parseText(P + "[FIELDS] FIELDS Z.8.H").ok, 1);
    EXPECT_EQ(gPresenter.fieldCount[0][0], 1);
    EXPECT_EQ(field(0, 0, 0).gain, 1.0);
    EXPECT_EQ(field(0, 0, 0).offset, 0.0);
}

// ---- whole files -------------------------------------------------------------------

TEST(ParserFiles, EveryTestFileParses) {
    for (const char* name : {"flags.pro", "layered.pro", "events.pro", "bitwise.pro", "timeout.pro",
                             "flags_crlf_mixed.pro"}) {
        const test::ParseResult r = parseFile(test::dataPath(name));
        EXPECT_EQ(r.ok, 1) << name << ": " << r.error;
    }
}

// A printable digest of everything a parse fills.
std::string digest() {
    // Builds one line per protocol with its spec values, one line per lookup entry and one per
    // field, so two parses can be compared as text.
    std::string out;
    char line[512];
    const PresenterState& s = gPresenter;
    for (int p = 0; p < s.parser.protocolCount; ++p) {
        const ProtocolSpec& spec = s.protocols[p];
        std::snprintf(line, sizeof line, "P%d %s %d %d %u %u %u %u %d %d %d %d %d %g %d %d\n", p,
                      s.names[p], spec.startType, spec.endType, spec.startEvent, spec.endEvent,
                      spec.startMask, spec.endMask, spec.startValueCount, spec.endValueCount,
                      spec.exclude, spec.bytewise, spec.decodeStepCount, spec.timeout,
                      spec.substitutionCount, spec.lookupTableCount);
        out += line;
        for (int t = 0; t < spec.lookupTableCount; ++t)
            for (int e = 0; e < spec.lookupTables[t].count; ++e)
                out += std::string(spec.lookupTables[t].name) + ":" +
                       spec.lookupTables[t].texts[e] + "\n";
        for (int l = 0; l < s.layoutCount[p]; ++l)
            for (int i = 0; i < s.fieldCount[p][l]; ++i) {
                const FieldSpec& f = s.fields[p][l][i];
                std::snprintf(line, sizeof line, "  %d.%d %s|%s|%s %d %d %d %d %u %d %d %g %g %d\n",
                              l, i, f.name, f.literal ? f.literal : "-", f.suffix ? f.suffix : "-",
                              f.width, f.channel, f.msbFirst, f.conditional, f.conditionValue,
                              f.base, f.lookup, f.gain, f.offset, f.decimals);
                out += line;
            }
    }
    out += s.debugOn ? "debug\n" : "";
    return out;
}

TEST(ParserFiles, CrLfAndMixedCaseGiveTheSameTables) {
    ASSERT_EQ(parseFile(test::dataPath("flags.pro")).ok, 1);
    const std::string plain = digest();
    ASSERT_EQ(parseFile(test::dataPath("flags_crlf_mixed.pro")).ok, 1);
    EXPECT_EQ(digest(), plain);
    // Lookup texts keep their underscores, while field literals come back with blanks, as "Read
    // frame".
    EXPECT_NE(plain.find("CMD:Write_Data"), std::string::npos);
    EXPECT_NE(plain.find("|Read frame|"), std::string::npos);
}

TEST(ParserFiles, TextIsCutAtItsLimit) {
    // P plus kTextSize blanks goes past the limit, so the parse stops at kTextSize and never reads
    // GARBAGE.
    std::string text = P + std::string(kTextSize, ' ') + "GARBAGE";
    EXPECT_EQ(parseText(text).ok, 1);
    EXPECT_EQ(gPresenter.textLength, kTextSize);
    // CR LF pairs count as one character each.
    std::string crlf;
    // kTextSize CR LF pairs count as kTextSize characters, so GARBAGE is again past the limit.
    for (std::size_t i = 0; i < kTextSize; ++i) crlf += "\r\n";
    crlf += "GARBAGE";
    EXPECT_EQ(parseText(crlf).ok, 1);
    EXPECT_EQ(gPresenter.textLength, kTextSize);
}

TEST(ParserFiles, TraceShowsTokensAndResults) {
    ResetPresenterTables();
    // The text is 74 bytes long, matching the size line in the trace, and "/ 2" gives the length
    // gain 0.5.
    const std::string text = P + "[END] BITLENGTH = L / 2 [FIELDS] FIELDS L.8X.D*1.5 $Hi";
    char error[2000] = {};
    const std::string trace = test::traceOf(
        [&] { EXPECT_EQ(ParseProtocolText(text.data(), text.size(), error, sizeof error), 1); });
    for (const char* expected :
         {"Protocol File Size: 74\n", "Token: {[PROTOCOL]}\n", "Protocol Name: A\n",
          "Packet Length is variable based on field [L]\n", "  length gain is 0.500000\n",
          "FieldName: [L]\n", "Input Modifiers [8X]\n", "Bits In Field: 8\n", "Gain * 1.500000\n",
          "Output Modifiers [D*1.5]\n", "StringOnly Field: [Hi]\n"})
        EXPECT_NE(trace.find(expected), std::string::npos) << expected;
    EXPECT_EQ(trace.find("<bare LF>"), std::string::npos) << "the log's lines end in CR LF";
}

// Without a log asked for, the trace goes nowhere: not on the host's
// standard output (before the mend every parse printed its trace there).
TEST(ParserFiles, NoTraceWithoutALog) {
    ResetPresenterTables();
    const std::string text = P + "[END] BITLENGTH = L / 2 [FIELDS] FIELDS L.8X.D*1.5 $Hi";
    char error[2000] = {};
    // Without PresenterTraceFile the same parse must print nothing to standard output.
    testing::internal::CaptureStdout();
    EXPECT_EQ(ParseProtocolText(text.data(), text.size(), error, sizeof error), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace veltra::presenter
