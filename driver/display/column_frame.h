// Which screen columns of a waveform view hold data, and from which sample.
//
// A view starts at sample `start` (negative: sample 0 sits further right) and
// has `cols` columns. Columns [0, lead) come before the data, [lead, end) are
// drawn from sample `first` on, [end, cols) lie after the data; the last two
// columns that would still reach the end of the data are left undrawn.
//
// The arithmetic is done in 64 bits so that no sum or product wraps; where a
// 32-bit view would have compared a negative start + span as a huge unsigned
// value, the end column is worked out from the data end just the same. Both
// column indices are clamped to cols, so a frame never reaches past the
// caller's arrays.
#pragma once

#include <algorithm>
#include <cstdint>

namespace veltra::display {

inline constexpr std::uint8_t kDigitalNoData = 2;
inline constexpr std::uint32_t kAnalogNoData = 256;

struct Frame {
    std::uint32_t lead = 0;
    std::uint32_t end = 0;   // drawn columns: [lead, end) when end > lead
    std::int64_t first = 0;  // the sample at column lead
    bool drawn() const { return end > lead; }
};

// Truncation toward zero, saturated well inside the 64-bit range.
inline std::int64_t truncSat(double x) {
    constexpr double kLimit = 4.0e18;
    if (!(x > -kLimit)) return x != x ? 0 : -static_cast<std::int64_t>(kLimit);
    if (x >= kLimit) return static_cast<std::int64_t>(kLimit);
    return static_cast<std::int64_t>(x);
}

namespace detail {

inline Frame finish(std::int64_t lead, std::int64_t end, std::int64_t start, std::uint32_t cols) {
    Frame f;
    f.lead = static_cast<std::uint32_t>(std::clamp<std::int64_t>(lead, 0, cols));
    f.end = static_cast<std::uint32_t>(std::clamp<std::int64_t>(end, 0, cols));
    f.first = start < 0 ? 0 : start;
    return f;
}

// The data end decides the end column when start + span reaches it, and also
// when the sum is negative (which 32 bits would have taken as huge).
inline bool reachesDataEnd(std::int64_t start, std::int64_t span, std::int64_t samples) {
    const std::int64_t sum = start + span;
    return sum < 0 || sum >= samples;
}

}  // namespace detail

// Integer column step: per samples a column (per not 0), else zoom columns a
// sample. samples is the number of samples that hold data.
inline Frame integerFrame(std::int32_t start, std::uint32_t cols, std::uint32_t per,
                          std::uint32_t zoom, std::int64_t samples) {
    if (per == 0 && zoom == 0) return {};
    const std::int64_t s = start;
    if (samples == 0 || s >= samples) return {};
    const std::int64_t lead = s >= 0 ? 0 : per ? -s / per : -s * std::int64_t{zoom};
    const std::int64_t span = per ? std::int64_t{per} * (std::int64_t{cols} + 1) : cols / zoom;
    std::int64_t end = cols;
    if (detail::reachesDataEnd(s, span, samples)) {
        if (per) {
            end = (samples - s) / per - 2;
        } else {
            const __int128 e = static_cast<__int128>(samples - s) * zoom - 2;
            end = e > cols ? std::int64_t{cols} : static_cast<std::int64_t>(e);
        }
    }
    return detail::finish(lead, end, s, cols);
}

// Fractional column step: step samples a column.
inline Frame fractionalFrame(std::int32_t start, std::uint32_t cols, double step,
                             std::int64_t samples) {
    if (!(step > 0)) return {};
    const std::int64_t s = start;
    if (samples == 0 || s >= samples) return {};
    const std::int64_t lead = s >= 0 ? 0 : truncSat(static_cast<double>(-s) / step);
    const std::int64_t span = truncSat((static_cast<double>(cols) + 1) * step);
    std::int64_t end = cols;
    if (detail::reachesDataEnd(s, span, samples))
        end = truncSat(static_cast<double>(samples - s) / step - 2);
    return detail::finish(lead, end, s, cols);
}

}  // namespace veltra::display
