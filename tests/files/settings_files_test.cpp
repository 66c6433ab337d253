/*
 * Tests the settings-file savers and readers in their 8-channel and 16-channel forms, always
 * passing the fields through the Settings helper so each lands in its argument position. Most
 * tests save a Settings::distinct record with pattern-filled sample buffers, refill the reader's
 * buffers with kUntouched, open the file and compare field by field. The file layout checked is
 * eight 20-byte texts at 0, the setting at 160, a little-endian count at 161, 35 bytes at 165,
 * 32-bit words from 200, and in the 16-channel form a last byte at 252, then the sample sections.
 * Further suites cover stored counts that differ from the buffers, files cut short, the 16-channel
 * form with no SecondBuffer, and GetFileBufferSize.
 */
#include "files_fixture.h"
#include "settings_args.h"
#include "veltra.h"

namespace veltra::testing {
namespace {

// Fill value for reader buffers, so any word the reader leaves alone still compares equal to it
// and any word it writes shows up.
constexpr std::uint32_t kUntouched = 0xDEADBEEF;

// Header sizes traced from the layout: 160 text bytes + 1 setting + 4 count + 35 bytes + 8 words ×
// 4 = 232; the 16-channel form has 13 words, so 200 + 52 = 252, plus the last byte gives 253.
std::size_t headerLength(Form form) {
    return form == Form::Eight ? 232 : 253;
}

// What a reader of the given form restores: the 8-channel form has no words
// past the eighth and no last byte.
Settings restorable(Settings s, Form form) {
    // Words 8 to 12 and the last byte are zeroed because the 8-channel reader leaves them alone,
    // and a default-constructed Settings holds zeros there, so a freshly opened record compares
    // equal.
    if (form == Form::Eight) {
        for (std::size_t i = 8; i < s.words.size(); ++i) s.words[i] = 0;
        s.lastByte = 0;
    }
    return s;
}

const char* formName(Form form) {
    return form == Form::Eight ? "Eight" : "Sixteen";
}

class SettingsFileTest : public FilesFixture, public ::testing::WithParamInterface<Form> {
  protected:
    Form form() const { return GetParam(); }

    // A saved capture: len words in the SampleBuffer (and in the SecondBuffer)
    // with the host's count.
    void saveCapture(const std::string& file, std::uint32_t len, std::uint32_t count) {
        // Both sections get different pattern seeds, so a mix-up between the SampleBuffer and the
        // SecondBuffer shows in the comparisons.
        main_ = pattern(len, 21);
        second_words_ = pattern(len, 22);
        useBuffer(main_);
        useSecondBuffer(second_words_);
        saved_ = Settings::distinct(count);
        // An ASSERT failure in this void helper returns only from the helper; the calling test
        // body keeps running.
        ASSERT_EQ(saved_.save(form(), file.c_str()), 1);
    }

    // Fresh reader buffers of len words, all kUntouched.
    void readerBuffers(std::uint32_t len) {
        // Both buffers are replaced, so the reader sees a fresh BigBufferLength of len and every
        // word it skips keeps kUntouched.
        useBuffer(len, kUntouched);
        useSecondBuffer(std::vector<std::uint32_t>(len, kUntouched));
    }

    // The saved sample words, compared after reading to check the sample sections and their order.
    std::vector<std::uint32_t> main_;
    std::vector<std::uint32_t> second_words_;
    Settings saved_;
};

TEST_P(SettingsFileTest, WritesEveryFieldAtItsOffset) {
    const std::string file = path("settings.bin");
    saveCapture(file, 65536, 65536);
    const std::string bytes = readBytes(file);
    const std::size_t header = headerLength(form());

    if (form() == Form::Eight) {
        // 65536 samples of 4 bytes is 262144 bytes per section; the 8-channel form writes one
        // section after its 232-byte header, the 16-channel form two after 253.
        EXPECT_EQ(bytes.size(), 232u + 262144u);
    } else {
        EXPECT_EQ(bytes.size(), 253u + 2u * 262144u);
    }
    for (std::size_t i = 0; i < 8; ++i) {
        // Text i fills bytes 20·i to 20·i+19, all 20 bytes including any zero bytes, so text 7
        // ends at byte 159.
        EXPECT_EQ(bytes.substr(i * 20, 20), std::string(saved_.texts[i].data(), 20))
            << "text " << i;
    }
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[160]), saved_.setting);
    // The count is read back as a little-endian 32-bit value from bytes 161 to 164.
    EXPECT_EQ(le32At(bytes, 161), 65536u);
    for (std::size_t i = 0; i < 35; ++i) {
        EXPECT_EQ(static_cast<std::uint8_t>(bytes[165 + i]), saved_.bytes[i]) << "byte " << i;
    }
    const std::size_t words = form() == Form::Eight ? 8 : 13;
    for (std::size_t i = 0; i < words; ++i) {
        // Word i starts at 200 + 4·i, so the eighth word ends at 231 and the thirteenth at 251.
        EXPECT_EQ(le32At(bytes, 200 + 4 * i), saved_.words[i]) << "word " << i;
    }
    if (form() == Form::Sixteen) {
        EXPECT_EQ(static_cast<std::uint8_t>(bytes[252]), saved_.lastByte);
    }

    // The first sample starts right after the header and the last main sample 4 × 65535 bytes
    // later; in the 16-channel form the SecondBuffer section follows at header + 4 × 65536 and
    // ends the file.
    EXPECT_EQ(le32At(bytes, header), main_[0]);
    EXPECT_EQ(le32At(bytes, header + 4 * 65535), main_[65535]);
    if (form() == Form::Sixteen) {
        EXPECT_EQ(le32At(bytes, header + 4 * 65536), second_words_[0]);
        EXPECT_EQ(le32At(bytes, bytes.size() - 4), second_words_[65535]);
    }
}

TEST_P(SettingsFileTest, RoundTripRestoresEveryFieldInPosition) {
    const std::string file = path("settings.bin");
    saveCapture(file, 65536, 65536);

    readerBuffers(65536);
    // Preset values that the open must change (captureLength) or must keep (triggerIndex).
    gCapture.triggerIndex = 1234;
    gCapture.captureLength = 7;
    Settings opened;
    const std::int32_t got = opened.open(form(), file.c_str());
    // The reader returns the number of samples read, here the whole stored count of 65536 in both
    // forms.
    EXPECT_EQ(got, 65536);
    EXPECT_EQ(opened, restorable(saved_, form()));
    EXPECT_EQ(sampleBuffer(65536), main_);
    if (form() == Form::Sixteen) {
        EXPECT_EQ(secondBuffer(65536), second_words_);
    }
    // captureLength becomes the count read, while bigBufferLength stays the buffer size set by
    // readerBuffers.
    EXPECT_EQ(gCapture.captureLength, 65536u);
    EXPECT_EQ(gCapture.bigBufferLength, 65536u);
    EXPECT_EQ(gCapture.triggerIndex, 1234u);
}

TEST_P(SettingsFileTest, GetFileBufferSizeReadsTheStoredCount) {
    const std::string file = path("settings.bin");
    saveCapture(file, 65536, 65536);
    std::uint32_t count = 0;
    // The count is both returned and written through the pointer; a null pointer still returns the
    // count.
    EXPECT_EQ(GetFileBufferSize(&count, file.c_str()), 65536);
    EXPECT_EQ(count, 65536u);
    EXPECT_EQ(GetFileBufferSize(nullptr, file.c_str()), 65536);
}

TEST_P(SettingsFileTest, SaveAndOpenFailuresChangeNothing) {
    saveCapture(path("ok.bin"), 16, 16);
    // A path in a directory that does not exist, a null path, and /dev/full, where writes fail,
    // each make the saver return 0.
    EXPECT_EQ(saved_.save(form(), (dir_ / "missing" / "x.bin").c_str()), 0);
    EXPECT_EQ(saved_.save(form(), nullptr), 0);
    EXPECT_EQ(saved_.save(form(), "/dev/full"), 0);

    gCapture.captureLength = 9;
    // opened starts equal to saved_, so a failed open that changed any field would break the
    // comparison after it.
    Settings opened = saved_;
    EXPECT_EQ(opened.open(form(), path("missing.bin").c_str()), 0);
    EXPECT_EQ(opened, saved_);
    EXPECT_EQ(gCapture.captureLength, 9u);
}

// Each test runs once per form, named Eight or Sixteen.
INSTANTIATE_TEST_SUITE_P(Forms, SettingsFileTest, ::testing::Values(Form::Eight, Form::Sixteen),
                         [](const auto& test) { return std::string(formName(test.param)); });

// ---- Stored counts that differ from the buffers ------------------------------

struct CountCase {
    const char* name;
    // The buffer size at save time, which sets how many samples the file holds whatever the stored
    // count says.
    std::uint32_t savedLength;   // BigBufferLength when saved
    // The count written into the header, which may be larger or smaller than the samples actually
    // in the file.
    std::uint32_t storedCount;   // the host's count in the file
    std::uint32_t readerLength;  // BigBufferLength when opened
    // The expected return value and captureLength: in every case below the smallest of
    // storedCount, savedLength and readerLength.
    std::uint32_t expectRead;
};

struct CountParam {
    Form form;
    CountCase c;
};

void PrintTo(const CountParam& p, std::ostream* os) {
    *os << formName(p.form) << " " << p.c.name;
}

class CountTest : public FilesFixture, public ::testing::WithParamInterface<CountParam> {};

TEST_P(CountTest, ReadsWhatFitsAndSetsCaptureLengthToIt) {
    const auto [form, c] = GetParam();
    const auto main = pattern(c.savedLength, 31);
    const auto second = pattern(c.savedLength, 32);
    useBuffer(main);
    useSecondBuffer(second);
    const auto saved = Settings::distinct(c.storedCount);
    const std::string file = path("count.bin");
    ASSERT_EQ(saved.save(form, file.c_str()), 1);
    const std::size_t perSection = std::size_t{4} * c.savedLength;
    // For FewerThanSaved in the 8-channel form, 232 + 4 × 65536 bytes, although the header says
    // 1000.
    EXPECT_EQ(readBytes(file).size(),
              headerLength(form) + (form == Form::Eight ? 1 : 2) * perSection)
        << "the savers write BigBufferLength samples whatever the count";

    useBuffer(c.readerLength, kUntouched);
    useSecondBuffer(std::vector<std::uint32_t>(c.readerLength, kUntouched));
    Settings opened;
    EXPECT_EQ(opened.open(form, file.c_str()), static_cast<std::int32_t>(c.expectRead));
    // The header count comes back as stored, even when it is larger than what was read.
    EXPECT_EQ(opened.sampleCount, c.storedCount);
    EXPECT_EQ(gCapture.captureLength, c.expectRead);
    // The reader does not resize the buffer; bigBufferLength stays the reader's length.
    EXPECT_EQ(gCapture.bigBufferLength, c.readerLength);

    auto expectFilled = [&](const std::vector<std::uint32_t>& got,
                            const std::vector<std::uint32_t>& from) {
        for (std::uint32_t i = 0; i < c.readerLength; ++i) {
            // Words up to expectRead must hold the saved samples, every later word must still be
            // kUntouched.
            const std::uint32_t want = i < c.expectRead ? from[i] : kUntouched;
            ASSERT_EQ(got[i], want) << "word " << i;
        }
    };
    expectFilled(sampleBuffer(c.readerLength), main);
    if (form == Form::Sixteen) {
        expectFilled(secondBuffer(c.readerLength), second);
    }
}

// Traced as min(count, saved, reader): 1000 of 65536; 500 when the buffer is the limit; 1000 when
// the file is; 1000 when the count exceeds the file; 0 for a zero count.
const CountCase kCountCases[] = {
    {"FewerThanSaved", 65536, 1000, 65536, 1000},
    {"CraftedCountSmallBuffer", 1000, 0xFFFFFFFFu, 500, 500},
    {"CraftedCountLargeBuffer", 1000, 0xFFFFFFFFu, 2000, 1000},
    {"CountAboveSaved", 1000, 2000, 3000, 1000},
    {"ZeroCount", 1000, 0, 1000, 0},
};

// Crosses both forms with the five cases, giving ten parameters.
std::vector<CountParam> countParams() {
    std::vector<CountParam> out;
    for (Form f : {Form::Eight, Form::Sixteen}) {
        for (const CountCase& c : kCountCases) out.push_back({f, c});
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Counts, CountTest, ::testing::ValuesIn(countParams()),
                         [](const auto& test) {
                             // Names join the form and case, as in EightFewerThanSaved.
                             return std::string(formName(test.param.form)) + test.param.c.name;
                         });

// ---- Short and damaged files -------------------------------------------------

struct CutParam {
    Form form;
    // The full file is 232 + 400 = 632 bytes in the 8-channel form and 253 + 800 = 1053 in the
    // 16-channel form.
    std::size_t length;  // bytes kept of a file of 100 samples per section
    // Words expected in the SampleBuffer, which is also the expected captureLength.
    std::uint32_t expectFirst;
    // Words expected in the SecondBuffer; it is the return value in the 16-channel form.
    std::uint32_t expectSecond;
};

void PrintTo(const CutParam& p, std::ostream* os) {
    *os << formName(p.form) << " cut at " << p.length;
}

class CutFileTest : public FilesFixture, public ::testing::WithParamInterface<CutParam> {};

TEST_P(CutFileTest, ReadsWhatIsThereAndKeepsTheRest) {
    const CutParam p = GetParam();
    const auto main = pattern(100, 41);
    const auto second = pattern(100, 42);
    useBuffer(main);
    useSecondBuffer(second);
    const auto saved = Settings::distinct(100);
    const std::string full = path("full.bin");
    ASSERT_EQ(saved.save(p.form, full.c_str()), 1);
    const std::string cut = path("cut.bin");
    writeBytes(cut, readBytes(full).substr(0, p.length));

    useBuffer(100, kUntouched);
    useSecondBuffer(std::vector<std::uint32_t>(100, kUntouched));
    gCapture.captureLength = 77;
    Settings opened;
    // Every prefilled field differs from the saved values, so a field the reader left alone is
    // told apart from one it restored.
    opened.texts.fill({'?'});
    opened.sampleCount = 555;
    opened.bytes.fill(0x99);
    opened.words.fill(0x12345678);
    opened.lastByte = 0x77;
    const Settings before = opened;

    const std::int32_t got = opened.open(p.form, cut.c_str());
    const Settings expected = restorable(saved, p.form);
    for (std::size_t i = 0; i < 8; ++i) {
        // A field is restored only when all its bytes are there: text i needs (i + 1) × 20 bytes,
        // so a cut at 163 restores all eight texts and the setting at 160 but not the count at 161
        // to 164.
        EXPECT_EQ(opened.texts[i], (i + 1) * 20 <= p.length ? expected.texts[i] : before.texts[i]);
    }
    EXPECT_EQ(opened.setting, p.length >= 161 ? expected.setting : before.setting);
    EXPECT_EQ(opened.sampleCount, p.length >= 165 ? expected.sampleCount : before.sampleCount);
    for (std::size_t i = 0; i < 35; ++i) {
        // Byte i sits at 165 + i, so it needs a file at least 166 + i bytes long.
        EXPECT_EQ(opened.bytes[i], 166 + i <= p.length ? expected.bytes[i] : before.bytes[i]) << i;
    }
    const std::size_t words = p.form == Form::Eight ? 8 : 13;
    for (std::size_t i = 0; i < words; ++i) {
        // Word i spans 200 + 4·i to 203 + 4·i; a cut at 231 restores words 0 to 6 but not word 7.
        EXPECT_EQ(opened.words[i], 204 + 4 * i <= p.length ? expected.words[i] : before.words[i])
            << i;
    }
    if (p.form == Form::Sixteen) {
        EXPECT_EQ(opened.lastByte, p.length >= 253 ? expected.lastByte : before.lastByte);
    }

    EXPECT_EQ(gCapture.captureLength, p.expectFirst) << "what was read, not the stored count";
    // The 8-channel reader returns the main-section count, the 16-channel reader the SecondBuffer
    // count.
    EXPECT_EQ(got,
              static_cast<std::int32_t>(p.form == Form::Eight ? p.expectFirst : p.expectSecond));
    for (std::uint32_t i = 0; i < 100; ++i) {
        ASSERT_EQ(gCapture.sampleBuffer[i], i < p.expectFirst ? main[i] : kUntouched) << i;
        // expectSecond is 0 for every 8-channel case, so the 8-channel reader must never write the
        // SecondBuffer.
        ASSERT_EQ(gCapture.secondBuffer[i], i < p.expectSecond ? second[i] : kUntouched) << i;
    }
}

// 232 + 4 × 60 + 3 leaves 60 whole words and 3 stray bytes, which are not read; 253 + 4 × 31 gives
// 31 words in the first section and none in the second.
INSTANTIATE_TEST_SUITE_P(
    Lengths, CutFileTest,
    ::testing::Values(CutParam{Form::Eight, 0, 0, 0}, CutParam{Form::Eight, 163, 0, 0},
                      CutParam{Form::Eight, 200, 0, 0}, CutParam{Form::Eight, 231, 0, 0},
                      CutParam{Form::Eight, 232, 0, 0},
                      CutParam{Form::Eight, 232 + 4 * 60 + 3, 60, 0},
                      CutParam{Form::Sixteen, 231, 0, 0}, CutParam{Form::Sixteen, 252, 0, 0},
                      CutParam{Form::Sixteen, 253, 0, 0},
                      CutParam{Form::Sixteen, 253 + 4 * 31, 31, 0},
                      // A size that two equal sections cannot give: the
                      // sections are taken to be as long as the stored count.
                      CutParam{Form::Sixteen, 253 + 4 * 150 + 2, 100, 50}),
    [](const auto& test) {
        // Names join form and cut length, as in Sixteen_253.
        return std::string(formName(test.param.form)) + "_" + std::to_string(test.param.length);
    });

// ---- The 16-channel form without a SecondBuffer -------------------------------

TEST_F(FilesFixture, SixteenChannelFormWithoutSecondBufferKeepsTheLayoutAndWritesNothingThrough) {
    // Only the SampleBuffer is set up here; no SecondBuffer is given to the saver or the reader.
    const auto main = pattern(1000, 51);
    useBuffer(main);
    const auto saved = Settings::distinct(1000);
    const std::string file = path("no_second.bin");
    ASSERT_EQ(saved.save(Form::Sixteen, file.c_str()), 1);
    const std::string bytes = readBytes(file);
    // The layout stays two sections of 1000 words: 253 + 2 × 4000 bytes.
    ASSERT_EQ(bytes.size(), 253u + 8u * 1000u);
    EXPECT_EQ(bytes.substr(253 + 4000), std::string(4000, '\0'))
        << "the missing buffer saves as zeros";

    useBuffer(1000, kUntouched);
    Settings opened;
    // The return counts SecondBuffer words, hence 0, yet the main samples, captureLength and every
    // field are still restored.
    EXPECT_EQ(opened.open(Form::Sixteen, file.c_str()), 0) << "nothing read into a SecondBuffer";
    EXPECT_EQ(sampleBuffer(1000), main);
    EXPECT_EQ(gCapture.captureLength, 1000u);
    EXPECT_EQ(opened, saved);
}

// ---- GetFileBufferSize on short files ----------------------------------------

class CountOnlyTest : public FilesFixture, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(CountOnlyTest, ReturnsZeroAndKeepsTheVariableUntilTheCountIsWhole) {
    const std::size_t length = GetParam();
    useBuffer(pattern(4, 61));
    const std::string full = path("full.bin");
    // The count has four different bytes, so any byte-order slip would change the value read.
    ASSERT_EQ(Settings::distinct(0x01020304).save(Form::Eight, full.c_str()), 1);
    const std::string cut = path("cut.bin");
    writeBytes(cut, readBytes(full).substr(0, length));

    std::uint32_t count = 777;
    const std::int32_t got = GetFileBufferSize(&count, cut.c_str());
    // The count spans bytes 161 to 164, so 165 bytes are the least that hold it whole; lengths 161
    // and 164 hold part of it.
    if (length >= 165) {
        EXPECT_EQ(got, 0x01020304);
        EXPECT_EQ(count, 0x01020304u);
    } else {
        EXPECT_EQ(got, 0);
        EXPECT_EQ(count, 777u);
    }
}

// Lengths on either side of the 165-byte boundary, plus a file cut at the end of the header.
INSTANTIATE_TEST_SUITE_P(Lengths, CountOnlyTest, ::testing::Values(0u, 161u, 164u, 165u, 232u));

TEST_F(FilesFixture, GetFileBufferSizeOfAMissingFileKeepsTheVariable) {
    std::uint32_t count = 777;
    // A missing file and a null path both return 0 without writing the variable.
    EXPECT_EQ(GetFileBufferSize(&count, path("missing.bin").c_str()), 0);
    EXPECT_EQ(GetFileBufferSize(&count, nullptr), 0);
    EXPECT_EQ(count, 777u);
}

}  // namespace
}  // namespace veltra::testing
