/*
 * Builds the 20 GPIF waveform records at compile time from byte rows chosen by clock option and
 * picks the one a start sends. buildTable lays out four blocks of five records: the 24 MHz or
 * other-rates length row, the option's opcode row, the bit-7 output row and the shared logic row.
 * gpifRecordIndex finds a record by the same block order. gpifRecordFor copies that record and,
 * outside the 24 MHz group, overwrites bytes 4 and 5 with the rate's divider split.
 */
#include "generator/gpif_waveforms.h"

#include "rate_code.h"

namespace veltra::generator {

namespace {

using Eight = std::array<std::uint8_t, 8>;

// Bytes 0-7 by clock option: the 24 MHz group, then the other rates.
constexpr Eight kLengths24[5] = {
    {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x3D, 0x07},
    {0x2A, 0x01, 0x13, 0x2B, 0x01, 0x01, 0x3D, 0x07},
    {0x2A, 0x01, 0x1A, 0x1D, 0x01, 0x01, 0x3D, 0x07},
    {0x2A, 0x01, 0x2A, 0x01, 0x01, 0x01, 0x3D, 0x07},
    {0x2A, 0x01, 0x15, 0x01, 0x01, 0x01, 0x3D, 0x07},
};
// gpifRecordFor overwrites bytes 4 and 5 of every record it sends from these rows, so only the
// other bytes reach the pod as stored here.
constexpr Eight kLengthsOther[5] = {
    {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x3C, 0x07},
    {0x22, 0x01, 0x13, 0x23, 0x01, 0x01, 0x3C, 0x07},
    {0x22, 0x01, 0x1A, 0x1C, 0x01, 0x01, 0x3C, 0x07},
    {0x22, 0x01, 0x22, 0x01, 0x01, 0x01, 0x3C, 0x07},
    {0x22, 0x01, 0x14, 0x01, 0x01, 0x01, 0x3C, 0x07},
};
// Bytes 8-15 by clock option (both groups).
constexpr Eight kOpcodes[5] = {
    {0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x07, 0x00},
    {0x03, 0x02, 0x03, 0x03, 0x02, 0x02, 0x07, 0x00},
    {0x03, 0x02, 0x03, 0x03, 0x02, 0x02, 0x07, 0x00},
    {0x03, 0x02, 0x03, 0x02, 0x02, 0x02, 0x07, 0x00},
    {0x03, 0x02, 0x03, 0x02, 0x02, 0x02, 0x07, 0x00},
};
// Bytes 16-23 by clock bit 7.
constexpr Eight kOutputsBit7Set = {0xE3, 0xE3, 0xE3, 0xE3, 0xE3, 0xE0, 0xE2, 0xE3};
constexpr Eight kOutputsBit7Clear = {0xE1, 0xE1, 0xE1, 0xE1, 0xE1, 0xE2, 0xE0, 0xE1};
// Bytes 24-31, every record.
constexpr Eight kLogic = {0x3F, 0x47, 0x00, 0x00, 0x00, 0x00, 0x36, 0x3F};

constexpr GpifRecord compose(const Eight& lengths, const Eight& opcodes, const Eight& outputs) {
    GpifRecord r{};
    for (std::size_t i = 0; i < 8; ++i) {
        r[i] = lengths[i];
        r[8 + i] = opcodes[i];
        r[16 + i] = outputs[i];
        r[24 + i] = kLogic[i];
    }
    return r;
}

// The block order must match gpifRecordIndex: 0 is 24 MHz with bit 7 set, 5 the other rates with
// bit 7 set, and 10 and 15 the same two with bit 7 clear; within a block the clock option is the
// offset.
constexpr std::array<GpifRecord, kGpifRecordCount> buildTable() {
    std::array<GpifRecord, kGpifRecordCount> t{};
    for (std::size_t c = 0; c < 5; ++c) {
        t[c] = compose(kLengths24[c], kOpcodes[c], kOutputsBit7Set);
        t[5 + c] = compose(kLengthsOther[c], kOpcodes[c], kOutputsBit7Set);
        t[10 + c] = compose(kLengths24[c], kOpcodes[c], kOutputsBit7Clear);
        t[15 + c] = compose(kLengthsOther[c], kOpcodes[c], kOutputsBit7Clear);
    }
    return t;
}

// The rate of the other-rates group plays one sample per pass of states 4,
// 5 and 6, which lasts byte 4 + byte 5 + 1 clocks of 48 MHz: the RateDivider
// + 1 of the rate, split as evenly as it goes (the larger half in state 5).
struct StateLengths {
    std::uint8_t state4;
    std::uint8_t state5;
};
// An odd divider puts the extra clock in state 5: divider 5 gives state 4 two clocks and state 5
// three.
constexpr StateLengths stateLengths(std::uint8_t divider) {
    const auto state4 = static_cast<std::uint8_t>(divider / 2);
    return {state4, static_cast<std::uint8_t>(divider - state4)};
}

}  // namespace

const std::array<GpifRecord, kGpifRecordCount> GpifWaveform = buildTable();

// Bit 7 is masked off before the range check, so 0x84 is option 4 and 0x85 is refused. The group
// follows the code of the entry generatorRate returns, so an unlisted code is grouped by its
// fallback rate. Example: rate 247 with clock 0x82 gives block 0 and record 2.
std::optional<std::size_t> gpifRecordIndex(std::uint32_t rateCode, std::uint8_t clock) {
    const std::size_t c = clock & 0x7F;
    if (c > kMaxClockOption) return std::nullopt;
    const bool top = generatorRate(rateCode).rateCode == kTopRateCode;
    const bool bit7 = (clock & 0x80) != 0;
    const std::size_t group = bit7 ? (top ? 0 : 5) : (top ? 10 : 15);
    return group + c;
}

// The patch goes to a copy, so the shared table is never changed. The same rate test chooses the
// group and decides the patch, which keeps the two consistent.
std::optional<GpifRecord> gpifRecordFor(std::uint32_t rateCode, std::uint8_t clock) {
    const std::optional<std::size_t> index = gpifRecordIndex(rateCode, clock);
    if (!index) return std::nullopt;
    GpifRecord r = GpifWaveform[*index];
    const RateEntry rate = generatorRate(rateCode);
    if (rate.rateCode != kTopRateCode) {
        const StateLengths l = stateLengths(rate.divider);
        r[4] = l.state4;
        r[5] = l.state5;
    }
    return r;
}

}  // namespace veltra::generator
