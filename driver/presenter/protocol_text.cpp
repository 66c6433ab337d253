/*
 * Prepares protocol description text in place and cuts it into tokens and numbers.
 * PreprocessProtocolText runs over the buffer first, so later steps see upper-case keywords and
 * blank-free literals. Tokenizer, ParseNumber and SplitAtDot all may write '\0' into the text they
 * get, so it must be writable.
 */
#include "presenter/protocol_text.h"

#include <cmath>
#include <cstring>
#include <string>

#include "presenter/presenter_state.h"

namespace veltra::presenter {

void PreprocessProtocolText(char* text, std::size_t length) {
    bool literal = false;
    for (std::size_t i = 0; i < length; ++i) {
        char& c = text[i];
        // Tested before the literal state, so ';' also ends a literal: "$A B;x" keeps "$A_B" and
        // blanks ";x".
        if (c == ';') {
            literal = false;
            // The LF stays; the outer ++i steps over it.
            for (; i < length && text[i] != '\n'; ++i) text[i] = ' ';
            continue;
        }
        if (literal) {
            if (c == ',' || c == '\t' || c == '\n') {
                literal = false;
            } else if (c == ' ') {
                c = '_';
            }
            continue;
        }
        // The '$' stays; the literal after it is never upper-cased.
        if (c == '$') {
            literal = true;
        } else if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
}

char* Tokenizer::next(const char* separators) {
    char* s = next_;
    s += std::strspn(s, separators);
    if (*s == '\0') {
        next_ = s;
        return nullptr;
    }
    char* e = s + std::strcspn(s, separators);
    // At the text's end nothing is consumed, so next_ stays on the '\0' and the next call gives
    // nullptr.
    if (*e != '\0') {
        *e = '\0';
        next_ = e + 1;
    } else {
        next_ = e;
    }
    return s;
}

char Tokenizer::firstNonBlank() const {
    const char* s = next_;
    while (*s == ' ' || *s == '\n' || *s == '\t') ++s;
    return *s;
}

ParsedNumber ParseNumber(char* text) {
    ParsedNumber result{0.0, 0};
    const std::size_t length = std::strlen(text);
    if (length == 0) return result;
    int base = 10;
    // Only a last character counts as a suffix: "1FH" reads 31, "101B" reads 5, and "1F" stops at
    // 'F' with 1.
    switch (text[length - 1]) {
        case 'B':
            base = 2;
            text[length - 1] = '\0';
            break;
        case 'D':
            base = 10;
            text[length - 1] = '\0';
            break;
        case 'H':
            base = 16;
            text[length - 1] = '\0';
            break;
        default:
            break;
    }
    const char* s = text;
    if (base == 10) {
        bool negative = false;
        if (*s == '-') {
            negative = true;
            ++s;
        }
        double mantissa = 0.0;
        for (; *s >= '0' && *s <= '9'; ++s) mantissa = mantissa * 10.0 + (*s - '0');
        int fraction = 0;
        if (*s == '.') {
            for (++s; *s >= '0' && *s <= '9'; ++s) {
                mantissa = mantissa * 10.0 + (*s - '0');
                ++fraction;
            }
        }
        // "-2.50" gives mantissa 250 over 10^2, so value -2.5 with 2 fraction digits.
        double value = fraction > 0 ? mantissa / std::pow(10.0, fraction) : mantissa;
        // Overflow gives 0, not infinity or NaN.
        if (!std::isfinite(value)) value = 0.0;
        if (negative && value != 0.0) value = -value;
        result.value = value;
        result.fractionDigits = fraction;
    } else if (base == 16) {
        double value = 0.0;
        for (; (*s >= '0' && *s <= '9') || (*s >= 'A' && *s <= 'F'); ++s)
            value = value * 16.0 + DigitValue(*s);
        result.value = std::isfinite(value) ? value : 0.0;
    } else {
        double value = 0.0;
        for (; *s == '0' || *s == '1'; ++s) value = value * 2.0 + (*s - '0');
        result.value = std::isfinite(value) ? value : 0.0;
    }
    return result;
}

ParsedNumber ParseBracketNumber(const char* text) {
    // Parses a copy, so the caller's text keeps its suffix: "10H,5]" gives 16.
    std::string part(text, std::strcspn(text, ",]"));
    return ParseNumber(part.data());
}

char* SplitAtDot(char* text) {
    char* dot = std::strchr(text, '.');
    if (!dot) return nullptr;
    *dot = '\0';
    // The '.' is cut even when nothing follows it.
    return dot[1] != '\0' ? dot + 1 : nullptr;
}

void RestoreSpaces(char* text) {
    if (!text) return;
    for (; *text; ++text)
        if (*text == '_') *text = ' ';
}

}  // namespace veltra::presenter
