/*
 * Tests the shared pieces of the simulated pod's stimuli and the lookup that picks one.
 * SequenceStimulus must give the same bytes however its reads are cut, and sequenceStart must
 * report a block's start or refuse a block mixed from two reads. ChunkedStimulus must join the
 * pieces its generate hook produces without losing or repeating bytes. The stimulus table,
 * findStimulus and makeStimulus find stimuli by name. resolvePodSetting turns a pod setting into a
 * sample factory or an error message.
 */
#include "sim/stimulus.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "sim/pod/pod_setting.h"
#include "sim/sequence_stimulus.h"
#include "sim/stimuli.h"

namespace {

using namespace veltra::sim;

TEST(SequenceStimulus, ReadsInAnySizesFormOneStream) {
    SequenceStimulus whole;
    std::vector<std::uint8_t> a(10000);
    whole.read(a.data(), a.size());
    SequenceStimulus pieces;
    std::vector<std::uint8_t> b(10000);
    std::size_t at = 0;
    // The reads include one of 0 bytes, which must leave the stream unchanged, and one of 4096
    // that crosses a block boundary.
    for (std::size_t n : {1, 3, 7, 4096, 5, 0, 2000}) {
        pieces.read(b.data() + at, n);
        at += n;
    }
    pieces.read(b.data() + at, b.size() - at);
    EXPECT_EQ(a, b);
    EXPECT_EQ(sequenceStart(a.data(), 4096), 0u);
    // The second 4096-byte block reports 1024, so each 4096 bytes move the start on by 1024.
    EXPECT_EQ(sequenceStart(a.data() + 4096, 4096), 1024u);
}

TEST(SequenceStimulus, StartRejectsBrokenOrStaleBlocks) {
    SequenceStimulus s;
    std::vector<std::uint8_t> block(4096);
    s.read(block.data(), block.size());
    std::vector<std::uint8_t> next(4096);
    s.read(next.data(), next.size());
    EXPECT_EQ(sequenceStart(next.data(), next.size()), 1024u);
    // The tail of the slot still holds the older block.
    std::copy(block.begin() + 1000, block.end(), next.begin() + 1000);
    EXPECT_FALSE(sequenceStart(next.data(), next.size()).has_value());
    // A 6-byte span yields no start either.
    EXPECT_FALSE(sequenceStart(next.data(), 6).has_value());
}

// Pieces of varying size, each byte its own index: shows that reads across
// piece boundaries lose and repeat nothing.
class CountingPieces : public ChunkedStimulus {
  protected:
    // Appends size_ bytes counting up from where the last piece stopped, then steps size_ through
    // 1, 2 and on to 13 before it wraps back to 1. The counter is truncated to a byte, so the
    // stream wraps at 256.
    void generate(std::vector<std::uint8_t>& out) override {
        for (unsigned i = 0; i < size_; ++i) out.push_back(static_cast<std::uint8_t>(next_++));
        size_ = size_ % 13 + 1;
    }

  private:
    unsigned size_ = 1;
    unsigned next_ = 0;
};

TEST(ChunkedStimulus, ReadsAcrossPiecesKeepTheOrder) {
    CountingPieces s;
    std::vector<std::uint8_t> got(1000);
    std::size_t at = 0;
    // Read sizes cycle from 1 to 17 while piece sizes cycle from 1 to 13, so reads end inside
    // pieces at shifting offsets. The last read is clipped to the room left in the buffer.
    for (std::size_t n = 1; at < got.size(); n = n % 17 + 1) {
        const std::size_t take = std::min(n, got.size() - at);
        s.read(got.data() + at, take);
        at += take;
    }
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], static_cast<std::uint8_t>(i)) << i;
}

TEST(Stimuli, TableNamesAreUniqueAndEachMakesAStimulus) {
    std::set<std::string> names;
    StimulusParams params;
    for (const StimulusEntry& e : stimulusTable()) {
        // Set insertion returns false in second when a name repeats.
        EXPECT_TRUE(names.insert(e.name).second) << e.name;
        auto s = e.make(params);
        ASSERT_NE(s, nullptr) << e.name;
        std::uint8_t buf[64];
        // Each default-built stimulus must also survive a first read of 64 bytes.
        s->read(buf, sizeof buf);
    }
    EXPECT_NE(findStimulus("sequence"), nullptr);
    EXPECT_EQ(findStimulus("no-such-bus"), nullptr);
    EXPECT_EQ(makeStimulus("no-such-bus", params), nullptr);
}

TEST(PodSetting, KnownNameStreamsUnknownNameExplainsItself) {
    PodSetting known = resolvePodSetting("sequence");
    EXPECT_TRUE(known.error.empty());
    ASSERT_TRUE(known.samples);
    PodSetting unknown = resolvePodSetting("warp-drive");
    EXPECT_FALSE(unknown.samples);
    // The error names the rejected setting and lists the known names, which include "sequence".
    EXPECT_NE(unknown.error.find("warp-drive"), std::string::npos);
    EXPECT_NE(unknown.error.find("sequence"), std::string::npos);  // lists what is known
}

// Lookup ignores letter case and also accepts the tab captions, which differ from the stimulus
// names: "SM Bus" finds smbus and "USB" finds usb-fs.
TEST(PodSetting, NamesInAnyCaseAndTheTabCaptionsAreKnown) {
    const struct {
        const char* setting;
        const char* stimulus;
    } cases[] = {{"I2C", "i2c"},      {"Spi", "spi"},    {"SM Bus", "smbus"},  {"sm bus", "smbus"},
                 {"1-Wire", "1wire"}, {"USB", "usb-fs"}, {"USB-LS", "usb-ls"}, {"Async", "async"}};
    for (const auto& c : cases) {
        const StimulusEntry* e = findStimulus(c.setting);
        ASSERT_NE(e, nullptr) << c.setting;
        EXPECT_STREQ(e->name, c.stimulus);
        EXPECT_TRUE(resolvePodSetting(c.setting).samples) << c.setting;
    }
}

TEST(PodSetting, TheSilentPodIsAskedForByName) {
    const PodSetting silent = resolvePodSetting(kSilentPod);
    // The silent pod gives no samples yet no error, unlike an unknown name, whose error is not
    // empty.
    EXPECT_FALSE(silent.samples);
    EXPECT_TRUE(silent.error.empty());
}

}  // namespace
