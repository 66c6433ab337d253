// Output arrays for the display scaling, each followed by guard entries that
// no call may touch, and helpers to call the six forms uniformly.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "capture_fixture.h"
#include "veltra.h"

namespace veltra::test {

// Each output array gets this many extra entries past cols. A scaling call is given only cols, so
// writing any of them is a write past its range. For cols 100, each vector holds 116 entries and
// indices 100 to 115 are guards.
inline constexpr std::uint32_t kGuardWords = 16;
// A write past cols shows only if it stores a value other than these fill values.
inline constexpr std::uint8_t kGuardByte = 0x5A;
inline constexpr std::uint32_t kGuardWord = 0x5A5A5A5Au;

enum class Digital { Plain, SG, New, NewSG };

struct DigitalOut {
    explicit DigitalOut(std::uint32_t cols) : cols(cols) {
        // All 16 channel arrays start filled with the guard byte, the visible columns included.
        for (auto& a : ch) a.assign(cols + kGuardWords, kGuardByte);
    }
    std::uint32_t cols;
    std::array<std::vector<std::uint8_t>, 16> ch;

    // There is no bounds check: k must be 0 to 15, and c below cols plus kGuardWords.
    std::uint8_t at(int k, std::uint32_t c) const { return ch[k][c]; }
    // Only the guard entries are checked, indices cols to cols+15 of each channel, never the
    // visible columns.
    bool guardsIntact() const {
        for (const auto& a : ch)
            for (std::uint32_t i = cols; i < cols + kGuardWords; ++i)
                if (a[i] != kGuardByte) return false;
        return true;
    }

    // per_or_ratio is per for the integer forms and ratio for the New forms.
    void scale(Digital form, const std::uint32_t* buf, std::int32_t start, std::uint32_t perOrRatio,
               std::uint32_t zoom = 0) {
        // Only the raw data pointer reaches the scaling call, which learns the width from cols
        // alone.
        auto d = [this](int k) { return ch[k].data(); };
        switch (form) {
            case Digital::Plain:
                // Plain and SG pass zoom on. The New forms take no zoom, so a zoom given with them
                // has no effect.
                ScaleDataToScreen(buf, d(0), d(1), d(2), d(3), d(4), d(5), d(6), d(7), d(8), d(9),
                                  d(10), d(11), d(12), d(13), d(14), d(15), start, cols, perOrRatio,
                                  zoom);
                break;
            case Digital::SG:
                ScaleDataToScreenSG(buf, d(0), d(1), d(2), d(3), d(4), d(5), d(6), d(7), d(8), d(9),
                                    d(10), d(11), d(12), d(13), d(14), d(15), start, cols,
                                    perOrRatio, zoom);
                break;
            case Digital::New:
                ScaleDataToScreenNew(buf, d(0), d(1), d(2), d(3), d(4), d(5), d(6), d(7), d(8),
                                     d(9), d(10), d(11), d(12), d(13), d(14), d(15), start, cols,
                                     perOrRatio);
                break;
            case Digital::NewSG:
                ScaleDataToScreenNewSG(buf, d(0), d(1), d(2), d(3), d(4), d(5), d(6), d(7), d(8),
                                       d(9), d(10), d(11), d(12), d(13), d(14), d(15), start, cols,
                                       perOrRatio);
                break;
        }
    }
};

struct AnalogOut {
    explicit AnalogOut(std::uint32_t cols)
        : cols(cols), min(cols + kGuardWords, kGuardWord), max(cols + kGuardWords, kGuardWord) {}
    std::uint32_t cols;
    std::vector<std::uint32_t> min, max;

    bool guardsIntact() const {
        for (std::uint32_t i = cols; i < cols + kGuardWords; ++i)
            if (min[i] != kGuardWord || max[i] != kGuardWord) return false;
        return true;
    }
    void scaleNew(const std::uint32_t* buf, std::uint32_t chan, std::int32_t start,
                  std::uint32_t ratio) {
        ScaleScopeDataToScreenNew(buf, chan, min.data(), max.data(), start, cols, ratio);
    }
    std::int32_t scaleVeryNew(const std::uint32_t* buf, std::uint32_t chan, std::uint32_t ref,
                              std::int32_t start, std::uint32_t ratio, std::int32_t enable = 1) {
        // The preset stays in place if the call never writes shift, so the caller can tell whether
        // it was set.
        std::int32_t shift = 12345;
        ScaleScopeDataToScreenVeryNew(buf, chan, ref, min.data(), max.data(), start, cols, ratio,
                                      &shift, enable);
        return shift;
    }
};

}  // namespace veltra::test
