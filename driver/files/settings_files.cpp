// Settings files: a capture saved with the host's settings, in an 8-channel
// form and a 16-channel form that also holds the SecondBuffer.
//
// The stored sample count belongs to the host and is never trusted as a size:
// the readers take at most what the SampleBuffer (BigBufferLength words) and
// the file's sample section hold, set CaptureLength to what they actually
// read, and report that number.
#include <algorithm>
#include <array>
#include <type_traits>

#include "capture/capture_state.h"
#include "files/file_io.h"
#include "files/header_fields.h"
#include "veltra.h"

namespace veltra::files {
namespace {

enum class Form { Eight, Sixteen };

constexpr std::size_t kTexts = 8;
constexpr std::size_t kByteSettings = 35;
// The sample count follows the eight 20-byte texts and the setting byte: 160 + 1 = 161.
constexpr std::size_t kCountOffset = kTexts * 20 + 1;
// 165 bytes up to and including the count, + 35 bytes + 8 words (32) = 232. The 16-channel form
// has 13 words (52) and a last byte: 165 + 35 + 52 + 1 = 253.
constexpr std::size_t kHeaderEight = 232;
constexpr std::size_t kHeaderSixteen = 253;
// Room for the larger form: 8 texts, setting and count, 35 bytes, 13 words and the last byte, 59
// fields.
constexpr std::size_t kMaxFields = kTexts + 2 + kByteSettings + 13 + 1;

constexpr std::size_t headerLength(Form form) {
    return form == Form::Eight ? kHeaderEight : kHeaderSixteen;
}

// The header's fields in file order, tied to the caller's variables.
template <typename F>
struct ConfigFields {
    // add fills entries in order, and view exposes only the first count of them. This way
    // headerSize, packFields and unpackFields see exactly the fields of one form.
    std::array<F, kMaxFields> fields{};
    std::size_t count = 0;

    // The parameter takes const and non-const pointers alike, and brace initialization turns it
    // into the field's src or dst. count must stay within kMaxFields; configFields adds at most
    // 59.
    void add(FieldKind kind, auto* var) { fields[count++] = {kind, var}; }
    std::span<const F> view() const { return {fields.data(), count}; }
};

// W is deduced from the words array, 8 or 13. type_identity_t keeps lastByte out of deduction, so
// the nullptr passed for the 8-channel form cannot conflict with Byte.
template <typename F, typename Text, typename Byte, typename Word, std::size_t W>
ConfigFields<F> configFields(Text* const (&texts)[kTexts], Byte* setting, Word* sampleCount,
                             Byte* const (&bytes)[kByteSettings], Word* const (&words)[W],
                             std::type_identity_t<Byte>* lastByte) {
    ConfigFields<F> c;
    for (Text* t : texts) c.add(FieldKind::Text20, t);
    c.add(FieldKind::Byte, setting);
    c.add(FieldKind::Word32, sampleCount);
    for (Byte* b : bytes) c.add(FieldKind::Byte, b);
    for (Word* w : words) c.add(FieldKind::Word32, w);
    // With W == 8, lastByte is dropped, so the 8-channel header ends right after the words.
    if constexpr (W == 13) c.add(FieldKind::Byte, lastByte);
    return c;
}

std::int32_t saveConfig(Form form, const ConfigFields<OutField>& c, const char* path) {
    // Sized for the larger form. The fields' own total, 232 or 253, decides how much is packed and
    // written.
    unsigned char header[kHeaderSixteen];
    const std::size_t length = headerSize(c.view());
    packFields(c.view(), header);

    // "wb" truncates an existing file. With Large buffering, write errors may only show when the
    // stream is flushed at close.
    File file(path, "wb");
    if (!file) return 0;
    // Both sample sections have the same length, so a reader can tell from
    // the file's size where the second one starts.
    const std::uint32_t samples = currentBufferWords();
    bool ok = std::fwrite(header, 1, length, file.get()) == length;
    ok = ok && writeWords(file.get(), gCapture.sampleBuffer, samples);
    if (form == Form::Sixteen) {
        // No SecondBuffer: its section is saved as zeros, the state that
        // clearing it would give, so the layout holds.
        ok = ok && (gCapture.secondBuffer ? writeWords(file.get(), gCapture.secondBuffer, samples)
                                          : writeZeroWords(file.get(), samples));
    }
    // close() is evaluated before ok, so it runs even after an earlier failure. Its result still
    // decides the return value, so a full disk that shows only at the flush returns 0.
    ok = file.close() && ok;
    return ok ? 1 : 0;
}

std::int32_t openConfig(Form form, const ConfigFields<InField>& c, const char* path) {
    File file(path, File::RegularOnly{});
    if (!file) return 0;
    unsigned char header[kHeaderSixteen];
    const std::size_t length = headerLength(form);
    // A short file gives a smaller have without setting the error flag.
    const std::size_t have = std::fread(header, 1, length, file.get());
    // A file that could not be read is one that could not be opened: nothing
    // changes.
    if (std::ferror(file.get())) return 0;
    // Unpacked before the length check, so fields lying wholly within a short header still reach
    // the caller's variables; the others keep their values.
    unpackFields(c.view(), header, have);
    // A header cut short reads no samples; only CaptureLength is reset.
    if (have < length) {
        gCapture.captureLength = 0;
        return 0;
    }
    // Taken from the header bytes, not from the caller's sampleCount, which a null pointer would
    // have left unset.
    const std::uint32_t stored = loadLe32(header + kCountOffset);

    // How many samples the saver wrote per section. The 8-channel form has a
    // single section that runs to the end of the file; the 16-channel form
    // has two of equal length, so a well-formed file tells the length by its
    // size. A damaged one falls back on the stored count.
    std::uint64_t section = stored;
    const auto size = regularFileSize(file.get());
    // For a 16-channel file of 253 + 8 * 1000 = 8253 bytes, section is 1000. At 8255 bytes the
    // remainder is 2, so the stored count is kept.
    if (form == Form::Sixteen && size && *size >= length && (*size - length) % 8 == 0) {
        section = (*size - length) / 8;
    }

    // With stored 5000 and section 1000, bounded is 1000; with stored 500 it is 500.
    const std::uint64_t bounded = std::min<std::uint64_t>(stored, section);
    const std::uint32_t room = currentBufferWords();
    // Also capped by the SampleBuffer's size. readWords then stops at the whole words the file
    // still holds.
    const std::size_t first =
        readWords(file.get(), gCapture.sampleBuffer, std::min<std::uint64_t>(bounded, room));
    if (std::ferror(file.get())) return 0;
    // Set before any 16-channel check, so CaptureLength holds the first section even when the call
    // later returns 0.
    gCapture.captureLength = static_cast<std::uint32_t>(first);
    if (form == Form::Eight) return static_cast<std::int32_t>(first);

    if (!gCapture.secondBuffer) return 0;
    // With length 253 and section 1000, the second section starts at 253 + 4000 = 4253.
    const std::uint64_t secondAt = length + section * sizeof(std::uint32_t);
    // After a full first section the stream already sits at secondAt. When fewer words were read
    // (bounded or room was smaller), the seek skips the unread rest.
    const bool positioned =
        first == section || ::fseeko(file.get(), static_cast<off_t>(secondAt), SEEK_SET) == 0;
    if (!positioned) return 0;
    const std::size_t second =
        readWords(file.get(), gCapture.secondBuffer,
                  std::min<std::uint64_t>(bounded, gCapture.bigBufferLength));
    if (std::ferror(file.get())) return 0;
    // Returns the SecondBuffer's count; the first section's count is only in CaptureLength.
    return static_cast<std::int32_t>(second);
}

}  // namespace
}  // namespace veltra::files

using namespace veltra;
using namespace veltra::files;

extern "C" {

// Each value is passed by pointer, and a null one is saved as zeros. A null path opens nothing and
// returns 0.
VELTRA_API int32_t SaveFileDataAndConfig(
    const char* text1, const char* text2, const char* text3, const char* text4, const char* text5,
    const char* text6, const char* text7, const char* text8, const uint8_t* setting,
    const uint32_t* sampleCount, const uint8_t* byte1, const uint8_t* byte2, const uint8_t* byte3,
    const uint8_t* byte4, const uint8_t* byte5, const uint8_t* byte6, const uint8_t* byte7,
    const uint8_t* byte8, const uint8_t* byte9, const uint8_t* byte10, const uint8_t* byte11,
    const uint8_t* byte12, const uint8_t* byte13, const uint8_t* byte14, const uint8_t* byte15,
    const uint8_t* byte16, const uint8_t* byte17, const uint8_t* byte18, const uint8_t* byte19,
    const uint8_t* byte20, const uint8_t* byte21, const uint8_t* byte22, const uint8_t* byte23,
    const uint8_t* byte24, const uint8_t* byte25, const uint8_t* byte26, const uint8_t* byte27,
    const uint8_t* byte28, const uint8_t* byte29, const uint8_t* byte30, const uint8_t* byte31,
    const uint8_t* byte32, const uint8_t* byte33, const uint8_t* byte34, const uint8_t* byte35,
    const uint32_t* word1, const uint32_t* word2, const uint32_t* word3, const uint32_t* word4,
    const uint32_t* word5, const uint32_t* word6, const uint32_t* word7, const uint32_t* word8,
    const char* path) {
    // The order of these arrays is the file order: texts at 0-159, the setting at 160, the count
    // at 161, the 35 bytes at 165-199 and the words from 200.
    const char* const texts[] = {text1, text2, text3, text4, text5, text6, text7, text8};
    const uint8_t* const bytes[] = {byte1,  byte2,  byte3,  byte4,  byte5,  byte6,  byte7,
                                    byte8,  byte9,  byte10, byte11, byte12, byte13, byte14,
                                    byte15, byte16, byte17, byte18, byte19, byte20, byte21,
                                    byte22, byte23, byte24, byte25, byte26, byte27, byte28,
                                    byte29, byte30, byte31, byte32, byte33, byte34, byte35};
    const uint32_t* const words[] = {word1, word2, word3, word4, word5, word6, word7, word8};
    // lastByte is nullptr here; with 8 words configFields never adds it.
    return saveConfig(Form::Eight,
                      configFields<OutField>(texts, setting, sampleCount, bytes, words, nullptr),
                      path);
}

// A null pointer leaves its field unread. The return value is the number of samples read, which
// may differ from the stored count written to sampleCount.
VELTRA_API int32_t OpenFileDataAndConfig(
    char* text1, char* text2, char* text3, char* text4, char* text5, char* text6, char* text7,
    char* text8, uint8_t* setting, uint32_t* sampleCount, uint8_t* byte1, uint8_t* byte2,
    uint8_t* byte3, uint8_t* byte4, uint8_t* byte5, uint8_t* byte6, uint8_t* byte7, uint8_t* byte8,
    uint8_t* byte9, uint8_t* byte10, uint8_t* byte11, uint8_t* byte12, uint8_t* byte13,
    uint8_t* byte14, uint8_t* byte15, uint8_t* byte16, uint8_t* byte17, uint8_t* byte18,
    uint8_t* byte19, uint8_t* byte20, uint8_t* byte21, uint8_t* byte22, uint8_t* byte23,
    uint8_t* byte24, uint8_t* byte25, uint8_t* byte26, uint8_t* byte27, uint8_t* byte28,
    uint8_t* byte29, uint8_t* byte30, uint8_t* byte31, uint8_t* byte32, uint8_t* byte33,
    uint8_t* byte34, uint8_t* byte35, uint32_t* word1, uint32_t* word2, uint32_t* word3,
    uint32_t* word4, uint32_t* word5, uint32_t* word6, uint32_t* word7, uint32_t* word8,
    const char* path) {
    char* const texts[] = {text1, text2, text3, text4, text5, text6, text7, text8};
    uint8_t* const bytes[] = {byte1,  byte2,  byte3,  byte4,  byte5,  byte6,  byte7,
                              byte8,  byte9,  byte10, byte11, byte12, byte13, byte14,
                              byte15, byte16, byte17, byte18, byte19, byte20, byte21,
                              byte22, byte23, byte24, byte25, byte26, byte27, byte28,
                              byte29, byte30, byte31, byte32, byte33, byte34, byte35};
    uint32_t* const words[] = {word1, word2, word3, word4, word5, word6, word7, word8};
    return openConfig(Form::Eight,
                      configFields<InField>(texts, setting, sampleCount, bytes, words, nullptr),
                      path);
}

// Writes the 253-byte header, the SampleBuffer, then the SecondBuffer or an equal run of zeros.
VELTRA_API int32_t SaveFileDataAndConfig16(
    const char* text1, const char* text2, const char* text3, const char* text4, const char* text5,
    const char* text6, const char* text7, const char* text8, const uint8_t* setting,
    const uint32_t* sampleCount, const uint8_t* byte1, const uint8_t* byte2, const uint8_t* byte3,
    const uint8_t* byte4, const uint8_t* byte5, const uint8_t* byte6, const uint8_t* byte7,
    const uint8_t* byte8, const uint8_t* byte9, const uint8_t* byte10, const uint8_t* byte11,
    const uint8_t* byte12, const uint8_t* byte13, const uint8_t* byte14, const uint8_t* byte15,
    const uint8_t* byte16, const uint8_t* byte17, const uint8_t* byte18, const uint8_t* byte19,
    const uint8_t* byte20, const uint8_t* byte21, const uint8_t* byte22, const uint8_t* byte23,
    const uint8_t* byte24, const uint8_t* byte25, const uint8_t* byte26, const uint8_t* byte27,
    const uint8_t* byte28, const uint8_t* byte29, const uint8_t* byte30, const uint8_t* byte31,
    const uint8_t* byte32, const uint8_t* byte33, const uint8_t* byte34, const uint8_t* byte35,
    const uint32_t* word1, const uint32_t* word2, const uint32_t* word3, const uint32_t* word4,
    const uint32_t* word5, const uint32_t* word6, const uint32_t* word7, const uint32_t* word8,
    const uint32_t* word9, const uint32_t* word10, const uint32_t* word11, const uint32_t* word12,
    const uint32_t* word13, const uint8_t* lastByte, const char* path) {
    const char* const texts[] = {text1, text2, text3, text4, text5, text6, text7, text8};
    const uint8_t* const bytes[] = {byte1,  byte2,  byte3,  byte4,  byte5,  byte6,  byte7,
                                    byte8,  byte9,  byte10, byte11, byte12, byte13, byte14,
                                    byte15, byte16, byte17, byte18, byte19, byte20, byte21,
                                    byte22, byte23, byte24, byte25, byte26, byte27, byte28,
                                    byte29, byte30, byte31, byte32, byte33, byte34, byte35};
    // Words 9-13 take bytes 232-251, and lastByte takes byte 252.
    const uint32_t* const words[] = {word1, word2, word3,  word4,  word5,  word6, word7,
                                     word8, word9, word10, word11, word12, word13};
    return saveConfig(Form::Sixteen,
                      configFields<OutField>(texts, setting, sampleCount, bytes, words, lastByte),
                      path);
}

// Returns the SecondBuffer's count, or 0 when there is no SecondBuffer or the second read fails;
// CaptureLength holds the first section's count.
VELTRA_API int32_t OpenFileDataAndConfig16(
    char* text1, char* text2, char* text3, char* text4, char* text5, char* text6, char* text7,
    char* text8, uint8_t* setting, uint32_t* sampleCount, uint8_t* byte1, uint8_t* byte2,
    uint8_t* byte3, uint8_t* byte4, uint8_t* byte5, uint8_t* byte6, uint8_t* byte7, uint8_t* byte8,
    uint8_t* byte9, uint8_t* byte10, uint8_t* byte11, uint8_t* byte12, uint8_t* byte13,
    uint8_t* byte14, uint8_t* byte15, uint8_t* byte16, uint8_t* byte17, uint8_t* byte18,
    uint8_t* byte19, uint8_t* byte20, uint8_t* byte21, uint8_t* byte22, uint8_t* byte23,
    uint8_t* byte24, uint8_t* byte25, uint8_t* byte26, uint8_t* byte27, uint8_t* byte28,
    uint8_t* byte29, uint8_t* byte30, uint8_t* byte31, uint8_t* byte32, uint8_t* byte33,
    uint8_t* byte34, uint8_t* byte35, uint32_t* word1, uint32_t* word2, uint32_t* word3,
    uint32_t* word4, uint32_t* word5, uint32_t* word6, uint32_t* word7, uint32_t* word8,
    uint32_t* word9, uint32_t* word10, uint32_t* word11, uint32_t* word12, uint32_t* word13,
    uint8_t* lastByte, const char* path) {
    char* const texts[] = {text1, text2, text3, text4, text5, text6, text7, text8};
    uint8_t* const bytes[] = {byte1,  byte2,  byte3,  byte4,  byte5,  byte6,  byte7,
                              byte8,  byte9,  byte10, byte11, byte12, byte13, byte14,
                              byte15, byte16, byte17, byte18, byte19, byte20, byte21,
                              byte22, byte23, byte24, byte25, byte26, byte27, byte28,
                              byte29, byte30, byte31, byte32, byte33, byte34, byte35};
    uint32_t* const words[] = {word1, word2, word3,  word4,  word5,  word6, word7,
                               word8, word9, word10, word11, word12, word13};
    return openConfig(Form::Sixteen,
                      configFields<InField>(texts, setting, sampleCount, bytes, words, lastByte),
                      path);
}

// Reads only the first 165 bytes. The count sits at offset 161 in both forms, so either form is
// answered.
VELTRA_API int32_t GetFileBufferSize(uint32_t* sampleCount, const char* path) {
    File file(path, File::RegularOnly{});
    if (!file) return 0;
    unsigned char header[kCountOffset + 4];
    // A file shorter than 165 bytes returns 0 and leaves sampleCount untouched.
    if (std::fread(header, 1, sizeof header, file.get()) != sizeof header) return 0;
    const std::uint32_t count = loadLe32(header + kCountOffset);
    if (sampleCount) *sampleCount = count;
    // A stored count of 2^31 or more comes back negative through the int32 conversion, while
    // sampleCount still receives the full value. A stored 0 returns 0, like a failure.
    return static_cast<std::int32_t>(count);
}

}  // extern "C"
