// What the section parsers share while one protocol file is parsed.
#pragma once

#include <cstddef>
#include <cstring>

#include "presenter/protocol_text.h"

namespace veltra::presenter {

// Whether a token is the keyword.
inline bool is(const char* token, const char* word) {
    return std::strcmp(token, word) == 0;
}

struct ParseContext {
    Tokenizer tokens;
    char* errorText;
    std::size_t errorSize;

    // Formats the message into errorText and returns 0, so that a parse step
    // can `return ctx.fail(...)`.
    int fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

// One main token of a [FIELDS] section (layouts, fields, lookup tables).
int ParseFieldsToken(ParseContext& ctx, char* token);
// The checks and finishing steps once the last token has been read.
int FinishProtocolFile(ParseContext& ctx);

}  // namespace veltra::presenter
