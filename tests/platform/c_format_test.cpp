/*
 * Tests cformat and cformatAppend against C printf behaviour. They check the decimal point under a
 * decimal-comma LC_NUMERIC, round-half-even on an exact tie, truncation that still returns the
 * full length, and appending text longer than any fixed buffer.
 */
#include "text/c_format.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

using veltra::text::cformat;
using veltra::text::cformatAppend;

// A locale with a decimal comma, when the machine has one.
bool selectCommaLocale() {
    // A locale counts only if snprintf of 0.5 really prints "0,5". setlocale can succeed for a
    // locale that still uses a point.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "C.UTF-8"}) {
        if (std::setlocale(LC_NUMERIC, name)) {
            char probe[16];
            std::snprintf(probe, sizeof probe, "%.1f", 0.5);
            if (std::string(probe) == "0,5") return true;
        }
    }
    return false;
}

TEST(CFormat, UsesDecimalPointWhateverTheLocale) {
    const bool comma = selectCommaLocale();
    char buf[32];
    cformat(buf, sizeof buf, "%f", 1.25);
    EXPECT_STREQ(buf, "1.250000");
    // Sets the C numeric locale back before the possible skip, so later tests run unaffected. The
    // check above has already run under whichever locale was chosen.
    std::setlocale(LC_NUMERIC, "C");
    if (!comma) GTEST_SKIP() << "no decimal-comma locale installed; checked the C locale only";
}

TEST(CFormat, RoundsTiesAsTheCLibrary) {
    char buf[32];
    // 0.625 is exact in binary, so this is a true tie; it goes to the even digit and gives "0.62".
    cformat(buf, sizeof buf, "%5.2f", 0.625);
    EXPECT_STREQ(buf, " 0.62");
}

TEST(CFormat, TruncatesToTheBufferAndReportsTheFullLength) {
    char buf[4];
    // A 4-byte buffer holds three digits and the terminator. The return is the full length 6, as
    // with snprintf.
    EXPECT_EQ(cformat(buf, sizeof buf, "%d", 123456), 6);
    EXPECT_STREQ(buf, "123");
}

TEST(CFormat, AppendGrowsForLongTexts) {
    std::string out = "x";
    cformatAppend(out, "%s", std::string(1000, 'a').c_str());
    EXPECT_EQ(out.size(), 1001u);
    cformatAppend(out, ",%X", 0xABu);
    EXPECT_EQ(out.substr(1001), ",AB");
}

}  // namespace
