// Text rules of protocol description files: preprocessing, tokens and numbers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "presenter/truncation.h"

namespace veltra::presenter {

// Separators of the main tokens, and of "=" and the value after it (a comma
// right after a value therefore belongs to the value).
inline constexpr const char* kMainSeparators = " \t\n,";
inline constexpr const char* kValueSeparators = " \t\n";

// Literals ('$' up to a comma, TAB, LF, ';' or the end) keep their case and
// turn blanks into '_'; everything else is upper-cased; a ';' starts a comment
// that is blanked up to the end of its line.
void PreprocessProtocolText(char* text, std::size_t length);

// A string tokeniser that keeps its position in its own state, with the same
// tokens as the standard one: leading separators are skipped, the separator
// after a token is overwritten with '\0' and consumed.
class Tokenizer {
  public:
    explicit Tokenizer(char* text) : next_(text) {}
    // The next token, or nullptr at the end of the text.
    char* next(const char* separators);
    // The first character after blanks, LFs and TABs, '\0' at the end.
    char firstNonBlank() const;

  private:
    char* next_;
};

struct ParsedNumber {
    double value;
    int fractionDigits;
};
// Reads a number whose last character may give its base: B binary, D decimal,
// H hexadecimal (that character is removed from the text). Decimal numbers may
// have a '-' and a fraction. Reading stops at the first other character.
ParsedNumber ParseNumber(char* text);
// ParseNumber on the text up to the first ',' or ']' (the text is unchanged).
ParsedNumber ParseBracketNumber(const char* text);

// Cuts text at its first '.' and returns what follows, or nullptr when there
// is no '.' or nothing after it.
char* SplitAtDot(char* text);
// Turns every '_' into a blank; nothing for nullptr.
void RestoreSpaces(char* text);

}  // namespace veltra::presenter
