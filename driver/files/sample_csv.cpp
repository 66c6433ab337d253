/*
 * Builds CSV lines by table lookup. The 256 volt texts are formatted once, on the first call to
 * voltTable; its function-local static is initialized thread-safely. formatCsvLine then writes
 * four hex digits and copies two table texts into the caller's buffer.
 */
#include "files/sample_csv.h"

#include <array>
#include <cstring>

#include "text/c_format.h"

namespace veltra::files {
namespace {

// "%5.2f" of every analog code; the longest is "-10.00".
struct VoltText {
    char text[8];
    std::uint8_t length;
};

struct VoltTable {
    std::array<VoltText, 256> entries{};
    VoltTable() {
        for (std::uint32_t code = 0; code < 256; ++code) {
            VoltText& e = entries[code];
            // %5.2f pads to width 5: code 128 gives " 0.00" (5 characters) and code 0 gives
            // "-10.00" (6). The terminator fits in 8 bytes and is not counted in n.
            const int n = text::cformat(e.text, sizeof e.text, "%5.2f", codeToVolts(code));
            e.length = static_cast<std::uint8_t>(n);
        }
    }
};

const VoltTable& voltTable() {
    static const VoltTable table;
    return table;
}

}  // namespace

std::size_t formatCsvLine(std::uint32_t sample, char* out) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const VoltTable& volts = voltTable();
    char* p = out;
    p[0] = '0';
    p[1] = 'x';
    // Only bits 0-15 appear, as four hex digits, like %04X of the digital channels.
    p[2] = kHex[(sample >> 12) & 0xF];
    p[3] = kHex[(sample >> 8) & 0xF];
    p[4] = kHex[(sample >> 4) & 0xF];
    p[5] = kHex[sample & 0xF];
    p[6] = ',';
    p[7] = ' ';
    p += 8;
    const VoltText& ch1 = volts.entries[(sample >> 16) & 0xFF];
    std::memcpy(p, ch1.text, sizeof ch1.text);  // fixed-size copy; only length bytes count
    p += ch1.length;
    p[0] = ',';
    p[1] = ' ';
    p += 2;
    // The shift alone leaves at most 255, so no mask is needed.
    const VoltText& ch2 = volts.entries[sample >> 24];
    std::memcpy(p, ch2.text, sizeof ch2.text);
    p += ch2.length;
    p[0] = '\r';
    p[1] = '\n';
    return static_cast<std::size_t>(p + 2 - out);
}

}  // namespace veltra::files
