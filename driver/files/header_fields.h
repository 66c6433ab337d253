// The fixed header of the DataFile and of the settings files: a run of
// fields of 20, 1 or 4 bytes, each tied to a variable of the caller's, packed
// one after another with no padding. 32-bit fields are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace veltra::files {

enum class FieldKind : std::uint8_t { Text20, Byte, Word32 };

constexpr std::size_t fieldWidth(FieldKind kind) {
    return kind == FieldKind::Text20 ? 20 : kind == FieldKind::Byte ? 1 : 4;
}

// A field to save: its bytes come from src (a null src saves zeros).
struct OutField {
    FieldKind kind;
    const void* src;
};

// A field to restore into dst (a null dst is skipped).
struct InField {
    FieldKind kind;
    void* dst;
};

template <typename F>
constexpr std::size_t headerSize(std::span<const F> fields) {
    std::size_t n = 0;
    for (const F& f : fields) n += fieldWidth(f.kind);
    return n;
}

// Packs the fields in order into out, which holds headerSize(fields) bytes.
void packFields(std::span<const OutField> fields, unsigned char* out);

// Stores each field that lies wholly within the first have bytes of in into
// its variable; the variables of fields that the bytes do not reach, or reach
// only in part, keep their values.
void unpackFields(std::span<const InField> fields, const unsigned char* in, std::size_t have);

}  // namespace veltra::files
