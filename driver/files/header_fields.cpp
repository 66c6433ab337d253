/*
 * Moves each field between a caller's variable and its place in a header byte array. The offset
 * advances by fieldWidth after each field, so offsets follow the order of the span.
 */
#include "files/header_fields.h"

#include <cstring>

#include "files/file_io.h"

namespace veltra::files {

void packFields(std::span<const OutField> fields, unsigned char* out) {
    for (const OutField& f : fields) {
        const std::size_t width = fieldWidth(f.kind);
        if (!f.src) {
            std::memset(out, 0, width);
        } else if (f.kind == FieldKind::Word32) {
            // storeLe32 fixes the byte order field by field instead of copying host memory.
            storeLe32(out, *static_cast<const std::uint32_t*>(f.src));
        } else {
            std::memcpy(out, f.src, width);
        }
        out += width;
    }
}

void unpackFields(std::span<const InField> fields, const unsigned char* in, std::size_t have) {
    std::size_t at = 0;
    for (const InField& f : fields) {
        const std::size_t width = fieldWidth(f.kind);
        // Stops at the first field that would cross have; every later field is then skipped too.
        // For fields of 20 and 1 bytes and have = 20, only the first is stored.
        if (at + width > have) return;
        if (f.dst) {
            if (f.kind == FieldKind::Word32) {
                *static_cast<std::uint32_t*>(f.dst) = loadLe32(in + at);
            } else {
                std::memcpy(f.dst, in + at, width);
            }
        }
        at += width;
    }
}

}  // namespace veltra::files
