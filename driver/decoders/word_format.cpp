/*
 * Writes the refusal message for a word width outside 1 to 32, casting the width to unsigned so it
 * matches the %u conversion.
 */
#include "decoders/word_format.h"

#include "decoders/decode_frame.h"
#include "text/c_format.h"

namespace veltra::decode {

void WordWidthError(char* errorText, std::uint32_t width) {
    if (errorText)
        text::cformat(errorText, kErrorTextSize, "Word width %u is not 1 to 32",
                      static_cast<unsigned>(width));
}

}  // namespace veltra::decode
