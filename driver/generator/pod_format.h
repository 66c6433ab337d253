// The pod byte formats of the generator: how a pattern word becomes the bytes
// that EP 0x02 carries, through the inverse channel tables (channel order
// back to the pod's wiring order).
//
//   form      bytes per unit   unit              bytes, in order
//   Plain8    1                a SampleWord      inv-low[bits 0-7]
//   Plain16   2                a SampleWord      inv-low[bits 0-7], inv-high[bits 8-15]
//   SG8       2                an SG word        inv-low[bits 16-23], inv-low[bits 0-7]
//   SG16      4                an SG word        inv-low[16-23], inv-high[24-31], inv-low[0-7],
//   inv-high[8-15] Raw       4                a 32-bit word     its four bytes unchanged (the
//   variable loop)
//
// Bits 16-31 of a plain SampleWord (the analog codes) are not sent. An SG
// word sends its high half, the earlier sample, first. Only the low byte of
// an inverse-table entry is used.
#pragma once

#include <cstdint>
#include <cstring>

#include "link/channel_maps.h"

namespace veltra::generator {

enum class PodForm : std::uint8_t { Plain8, Plain16, SG8, SG16, Raw };

constexpr std::uint32_t bytesPerUnit(PodForm form) {
    switch (form) {
        case PodForm::Plain8:
            return 1;
        case PodForm::Plain16:
        case PodForm::SG8:
            return 2;
        case PodForm::SG16:
        case PodForm::Raw:
            return 4;
    }
    return 1;
}

constexpr PodForm plainForm(std::uint32_t width) {
    return width == 8 ? PodForm::Plain8 : PodForm::Plain16;
}
constexpr PodForm sgForm(std::uint32_t width) {
    return width == 8 ? PodForm::SG8 : PodForm::SG16;
}

// Writes count units from src to out (count * bytesPerUnit(form) bytes).
inline void packUnits(PodForm form, const std::uint32_t* src, std::uint32_t count,
                      std::uint8_t* out, const ChannelMaps& maps) {
    const std::uint32_t* lo = maps.inverseLow;
    const std::uint32_t* hi = maps.inverseHigh;
    auto b = [](std::uint32_t entry) { return static_cast<std::uint8_t>(entry); };
    switch (form) {
        case PodForm::Plain8:
            for (std::uint32_t k = 0; k < count; ++k) out[k] = b(lo[src[k] & 0xFF]);
            break;
        case PodForm::Plain16:
            for (std::uint32_t k = 0; k < count; ++k) {
                const std::uint32_t w = src[k];
                out[2 * k] = b(lo[w & 0xFF]);
                out[2 * k + 1] = b(hi[(w >> 8) & 0xFF]);
            }
            break;
        case PodForm::SG8:
            for (std::uint32_t k = 0; k < count; ++k) {
                const std::uint32_t w = src[k];
                out[2 * k] = b(lo[(w >> 16) & 0xFF]);
                out[2 * k + 1] = b(lo[w & 0xFF]);
            }
            break;
        case PodForm::SG16:
            for (std::uint32_t k = 0; k < count; ++k) {
                const std::uint32_t w = src[k];
                out[4 * k] = b(lo[(w >> 16) & 0xFF]);
                out[4 * k + 1] = b(hi[w >> 24]);
                out[4 * k + 2] = b(lo[w & 0xFF]);
                out[4 * k + 3] = b(hi[(w >> 8) & 0xFF]);
            }
            break;
        case PodForm::Raw:
            std::memcpy(out, src, std::size_t{count} * 4);
            break;
    }
}

}  // namespace veltra::generator
