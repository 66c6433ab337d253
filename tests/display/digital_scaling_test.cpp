#include <cstdint>
#include <random>
#include <vector>

#include "display_fixture.h"

namespace veltra::test {
namespace {

using DigitalScaling = CaptureFixture;

// Value of channel k in every column, as a string of '0', '1' and '2'.
std::string row(const DigitalOut& out, int k, std::uint32_t from, std::uint32_t to) {
    std::string s;
    for (std::uint32_t c = from; c < to; ++c) s += static_cast<char>('0' + out.at(k, c));
    return s;
}

std::string repeat(char ch, std::size_t n) {
    return std::string(n, ch);
}

TEST_F(DigitalScaling, PerTenOverAThousandSamples) {
    std::uint32_t* buf = useBuffer(1000, 0x0001);
    for (int i = 50; i < 55; ++i) buf[i] |= 1u << 2;  // half of column 5
    for (int i = 60; i < 70; ++i) buf[i] |= 1u << 3;  // all of column 6
    buf[979] |= 1u << 4;                              // the last sample drawn
    buf[985] |= 1u << 5;                              // past the last drawn column
    DigitalOut out(200);
    out.scale(Digital::Plain, buf, 0, 10);
    EXPECT_EQ(row(out, 0, 0, 200), repeat('1', 98) + repeat('2', 102));
    EXPECT_EQ(row(out, 1, 0, 98), repeat('0', 98));
    EXPECT_EQ(row(out, 2, 4, 7), "020");
    EXPECT_EQ(row(out, 3, 5, 8), "010");
    EXPECT_EQ(out.at(4, 97), 2);
    EXPECT_EQ(row(out, 5, 0, 98), repeat('0', 98));
    EXPECT_TRUE(out.guardsIntact());
}

TEST_F(DigitalScaling, NegativeStartLeadsWithNoData) {
    std::uint32_t* buf = useBuffer(1000, 0);
    for (int i = 0; i < 10; ++i) buf[i] |= 1u << 5;  // samples 0-9 only
    for (int i = 0; i < 1000; i += 2) buf[i] |= 1u;  // channel 0 toggles
    DigitalOut per(20);
    per.scale(Digital::Plain, buf, -25, 10);
    EXPECT_EQ(row(per, 5, 0, 5), "22100");
    EXPECT_EQ(row(per, 0, 0, 5), "22222");

    DigitalOut zoom(24);
    zoom.scale(Digital::Plain, buf, -3, 0, 4);
    EXPECT_EQ(row(zoom, 0, 0, 24), repeat('2', 12) + "1111" + "0000" + "1111");
    EXPECT_EQ(row(zoom, 5, 0, 24), repeat('2', 12) + repeat('1', 12));
}

// Empty data, a start at the data end, a start far before the data, and the
// step arguments that leave nothing to draw: every column is 2, nothing past
// the arrays is written, whatever the form.
TEST_F(DigitalScaling, NothingToDraw) {
    struct Case {
        const char* name;
        std::uint32_t captureLength;
        std::int32_t start;
        std::uint32_t perOrRatio, zoom;
    } cases[] = {
        {"empty", 0, 0, 10, 0},
        {"start at end", 1000, 1000, 10, 0},
        {"start past end", 1000, 5000, 1, 0},
        {"far before", 1000, -1'000'000, 10, 0},
        {"far before zoomed", 1000, -1'000'000, 0, 3},
        {"far before, fine", 1000, -1'000'000, 1, 0},
        {"most negative", 1000, INT32_MIN, 1, 0},
        {"most negative zoomed", 1000, INT32_MIN, 0, 4},
        {"per and zoom 0", 1000, 0, 0, 0},
    };
    std::uint32_t* buf = useBuffer(1000, 0xFFFF);
    for (const Case& c : cases) {
        for (Digital form : {Digital::Plain, Digital::SG, Digital::New, Digital::NewSG}) {
            // The New forms take a ratio; 0 stands for "per and zoom 0".
            const bool fractional = form == Digital::New || form == Digital::NewSG;
            if (fractional && c.zoom) continue;
            SCOPED_TRACE(testing::Message() << c.name << ", form " << static_cast<int>(form));
            gCapture.captureLength = c.captureLength;
            DigitalOut out(200);
            out.scale(form, buf, c.start, fractional ? c.perOrRatio * 1024 : c.perOrRatio, c.zoom);
            for (int k = 0; k < 16; ++k) ASSERT_EQ(row(out, k, 0, 200), repeat('2', 200)) << k;
            EXPECT_TRUE(out.guardsIntact());
        }
    }
}

TEST_F(DigitalScaling, ZeroColumnsWriteNothing) {
    std::uint32_t* buf = useBuffer(100, 1);
    for (Digital form : {Digital::Plain, Digital::SG, Digital::New, Digital::NewSG}) {
        DigitalOut out(0);
        out.scale(form, buf, 0, form == Digital::New || form == Digital::NewSG ? 1024 : 1);
        EXPECT_TRUE(out.guardsIntact());
    }
}

TEST_F(DigitalScaling, NewFormTakesRatioOver1024PlusOneSamples) {
    std::uint32_t* buf = useBuffer(1000, 0);
    buf[9] = 1;  // channel 0 high in sample 9 only
    DigitalOut one(20);
    one.scale(Digital::New, buf, 0, 1024);  // column c: samples c - 2 and c - 1
    EXPECT_EQ(row(one, 0, 0, 14), "00000000002200");
    DigitalOut three(6);
    three.scale(Digital::New, buf, 0, 3072);  // column c: samples 3c - 2 to 3c + 1
    EXPECT_EQ(row(three, 0, 0, 6), "000200");
}

TEST_F(DigitalScaling, NewSGTakesPairsOfSamples) {
    // 16-bit sample 13 is the low half of word 6.
    std::uint32_t* buf = useBuffer(100, 0);
    buf[6] = 0x0000'0001;
    DigitalOut out(10);
    out.scale(Digital::NewSG, buf, 0, 2048);  // column c: samples 2c - 2 to 2c + 1
    EXPECT_EQ(row(out, 0, 0, 10), "0000002200");

    // Below two the first sample follows the parity of the position: at 1
    // and 1.5 it is sample 1, at 2 and 2.5 sample 0, at 3 sample 1.
    buf[0] = 0x0000'0001;
    buf[6] = 0;
    DigitalOut fine(5);
    fine.scale(Digital::NewSG, buf, 1, 512);
    EXPECT_EQ(row(fine, 0, 0, 5), "11001");
}

TEST_F(DigitalScaling, SGDrawsFromTheHighHalf) {
    std::uint32_t* buf = useBuffer(100, 0);
    buf[1] = 0x0002'0001;  // sample 2: channel 1; sample 3: channel 0
    DigitalOut zoom(6);
    zoom.scale(Digital::SG, buf, 3, 0, 2);  // an odd start draws from sample 2
    EXPECT_EQ(row(zoom, 1, 0, 6), "110000");
    EXPECT_EQ(row(zoom, 0, 0, 6), "001100");
    DigitalOut per(3);
    per.scale(Digital::SG, buf, 0, 4);  // two words a column
    EXPECT_EQ(row(per, 0, 0, 3), "200");
    EXPECT_EQ(row(per, 1, 0, 3), "200");
}

// ---------------------------------------------------------------------------
// A literal, sample-by-sample rendering of the column rules, against which
// the library is checked over random buffers and many view arguments.

struct Args {
    Digital form;
    std::int32_t start;
    std::uint32_t cols, per, zoom, ratio;
};

class Model {
  public:
    Model(const std::uint32_t* buf, std::int64_t captureLength, const Args& a) : buf_(buf), a_(a) {
        sg_ = a.form == Digital::SG || a.form == Digital::NewSG;
        L_ = sg_ ? 2 * captureLength : captureLength;
        out_.assign(16, std::vector<std::uint8_t>(a.cols, 2));
    }

    std::vector<std::vector<std::uint8_t>> run() {
        const bool fractional = a_.form == Digital::New || a_.form == Digital::NewSG;
        const double step = a_.ratio / 1024.0;
        const std::int64_t s = a_.start, cols = a_.cols;
        std::int64_t lead, span, end = cols;
        if (fractional) {
            lead = s >= 0 ? 0 : static_cast<std::int64_t>(-s / step);
            span = static_cast<std::int64_t>((cols + 1) * step);
        } else {
            lead = s >= 0 ? 0 : a_.per ? -s / a_.per : -s * a_.zoom;
            span = a_.per ? a_.per * (cols + 1) : cols / a_.zoom;
        }
        if (L_ == 0 || s >= L_) return out_;
        const auto sum32 = static_cast<std::uint32_t>(s + span);
        if (sum32 >= L_) {
            if (fractional)
                end = static_cast<std::int64_t>((L_ - s) / step - 2);
            else
                end = a_.per ? (L_ - s) / a_.per - 2 : (L_ - s) * a_.zoom - 2;
            if (end < 0) end = 0;
        }
        lead = std::min(lead, cols);
        end = std::min(end, cols);
        const std::int64_t u = s < 0 ? 0 : s;
        if (a_.form == Digital::Plain || a_.form == Digital::SG) {
            const std::int64_t u0 = a_.form == Digital::SG ? u - u % 2 : u;
            for (std::int64_t c = lead; c < end; ++c) {
                if (a_.zoom) {
                    const std::uint32_t v = sample(u0 + (c - lead) / a_.zoom);
                    for (int k = 0; k < 16; ++k) out_[k][c] = v >> k & 1;
                } else {
                    // SG: per / 2 whole words, i.e. per samples for an even per.
                    const std::int64_t n = a_.form == Digital::SG ? a_.per / 2 * 2 : a_.per;
                    column(c, u0 + (c - lead) * n, n);
                }
            }
            return out_;
        }
        double pos = static_cast<double>(u);
        for (std::int64_t c = lead; c < end; ++c, pos += step) {
            const auto t = static_cast<std::int64_t>(pos);
            if (a_.form == Digital::New) {
                column(c, pos < 2 ? 0 : t - 2, (a_.ratio >> 10) + 1);
            } else {
                std::int64_t n = a_.ratio >= 1024 ? (a_.ratio >> 10) + 1 : 1;
                n += n % 2 && a_.ratio >= 1024;
                column(c, pos >= 2 ? t - 2 : t % 2, n);
            }
        }
        return out_;
    }

  private:
    std::uint32_t sample(std::int64_t i) {
        if (i < 0 || i >= L_) {
            ADD_FAILURE() << "the rules read sample " << i << " of " << L_;
            return 0;
        }
        if (!sg_) return buf_[i] & 0xFFFF;
        return i % 2 ? buf_[i / 2] & 0xFFFF : buf_[i / 2] >> 16;
    }
    void column(std::int64_t c, std::int64_t f, std::int64_t n) {
        std::uint32_t orBits = 0, andBits = 0xFFFF;
        for (std::int64_t i = f; i < f + n; ++i) {
            orBits |= sample(i);
            andBits &= sample(i);
        }
        for (int k = 0; k < 16; ++k)
            out_[k][c] = (orBits >> k & 1) != (andBits >> k & 1) ? 2 : andBits >> k & 1;
    }

    const std::uint32_t* buf_;
    Args a_;
    bool sg_;
    std::int64_t L_;
    std::vector<std::vector<std::uint8_t>> out_;
};

// Channels that hold their level for random runs, so that columns are both
// steady and changing.
void fillRuns(std::uint32_t* buf, std::uint32_t n, std::mt19937& rng) {
    std::uint32_t level = rng();
    for (std::uint32_t i = 0; i < n; ++i) {
        for (int k = 0; k < 32; ++k)
            if (rng() % (4u << (k % 8)) == 0) level ^= 1u << k;
        buf[i] = level;
    }
}

TEST_F(DigitalScaling, AgreesWithTheLiteralRulesOverRandomViews) {
    std::mt19937 rng(20240611);
    constexpr std::uint32_t kWords = 1500;
    std::uint32_t* buf = useBuffer(kWords);
    fillRuns(buf, kWords, rng);
    gCapture.captureLength = 1200;  // words past it hold data the views must not show

    std::vector<Args> views;
    for (std::int32_t start : {-1000, -37, -3, 0, 1, 5, 311, 1190, 2390})
        for (std::uint32_t cols : {1u, 7u, 64u, 257u}) {
            for (Digital form : {Digital::Plain, Digital::SG}) {
                for (std::uint32_t per : {1u, 2u, 3u, 10u, 64u, 1000u}) {
                    if (form == Digital::SG && per % 2) continue;
                    views.push_back({form, start, cols, per, 0, 0});
                }
                for (std::uint32_t zoom : {1u, 3u, 8u})
                    views.push_back({form, start, cols, 0, zoom, 0});
                views.push_back({form, start, cols, 4, 5, 0});  // counted by per, drawn by zoom
            }
            for (Digital form : {Digital::New, Digital::NewSG})
                for (std::uint32_t ratio :
                     {100u, 512u, 1000u, 1024u, 1500u, 2048u, 3072u, 5000u, 70000u})
                    views.push_back({form, start, cols, 0, 0, ratio});
        }

    for (const Args& a : views) {
        SCOPED_TRACE(testing::Message()
                     << "form " << static_cast<int>(a.form) << " start " << a.start << " cols "
                     << a.cols << " per " << a.per << " zoom " << a.zoom << " ratio " << a.ratio);
        DigitalOut out(a.cols);
        const bool fractional = a.form == Digital::New || a.form == Digital::NewSG;
        out.scale(a.form, buf, a.start, fractional ? a.ratio : a.per, a.zoom);
        const auto expected = Model(buf, gCapture.captureLength, a).run();
        for (int k = 0; k < 16; ++k)
            for (std::uint32_t c = 0; c < a.cols; ++c)
                ASSERT_EQ(out.at(k, c), expected[k][c]) << "channel " << k << " column " << c;
        ASSERT_TRUE(out.guardsIntact());
    }
}

}  // namespace
}  // namespace veltra::test
