// Sample files: "[Samples]" blocks appended to a host's file, the
// comma-separated export, and the DataFile of eight text fields, one byte and
// the samples.
//
// Indices and counts never reach past the SampleBuffer: the caller's ranges
// are clipped to BigBufferLength, and without a SampleBuffer there is nothing
// to write or to read into.
#include <algorithm>
#include <array>
#include <cstring>

#include "capture/capture_state.h"
#include "files/file_io.h"
#include "files/header_fields.h"
#include "files/sample_csv.h"
#include "text/crlf_file.h"
#include "veltra.h"

namespace veltra::files {
namespace {

constexpr char kMarker[] = "[Samples]";
constexpr std::size_t kMarkerLength = sizeof kMarker - 1;

std::int32_t asResult(std::size_t count) {
    return static_cast<std::int32_t>(count);
}

std::int32_t appendBlock(const char* path, std::uint32_t from, std::uint32_t n) {
    // Unbuffered, so the count that fwrite reports is what the file holds.
    File file(path, "ab", File::Buffering::None);
    if (!file) return 0;
    if (std::fwrite(kMarker, 1, kMarkerLength, file.get()) != kMarkerLength) return 0;
    const std::size_t written =
        n == 0 ? 0
               : std::fwrite(gCapture.sampleBuffer + from, sizeof(std::uint32_t), n, file.get());
    file.close();
    return asResult(written);
}

// How far into a file the marker is searched for: the host's own data before
// the first block must end within 64 MiB. A search gives up there, so a huge
// file without a marker answers quickly.
constexpr std::uint64_t kMarkerSearchLimit = std::uint64_t{64} << 20;

// Reads up to and including the first "[Samples]" and reports whether there
// was one within kMarkerSearchLimit bytes. A sliding match: every position
// of the file is a possible start, so "x[[Samples]" matches and nothing
// depends on how reads split the file. A read error is no match.
bool skipToMarker(std::FILE* f) {
    // Longest proper prefix of the marker that is also a suffix of its first
    // i + 1 characters (the matcher's fall-back table).
    static constexpr auto kFallback = [] {
        std::array<std::size_t, kMarkerLength> t{};
        for (std::size_t i = 1, k = 0; i < kMarkerLength; ++i) {
            while (k > 0 && kMarker[i] != kMarker[k]) k = t[k - 1];
            if (kMarker[i] == kMarker[k]) ++k;
            t[i] = k;
        }
        return t;
    }();
    std::size_t matched = 0;
    std::uint64_t left = kMarkerSearchLimit;
    for (int c; left > 0 && (c = getc_unlocked(f)) != EOF; --left) {
        while (matched > 0 && static_cast<char>(c) != kMarker[matched])
            matched = kFallback[matched - 1];
        if (static_cast<char>(c) == kMarker[matched] && ++matched == kMarkerLength)
            return !std::ferror(f);
    }
    return false;
}

// The DataFile's header: eight text fields of 20 bytes and one byte.
constexpr std::size_t kDataFileTexts = 8;
constexpr std::size_t kDataFileHeader = kDataFileTexts * 20 + 1;

template <typename Field, typename Text, typename Byte>
std::array<Field, kDataFileTexts + 1> dataFileFields(Text* const* texts, Byte* byte) {
    std::array<Field, kDataFileTexts + 1> fields{};
    for (std::size_t i = 0; i < kDataFileTexts; ++i) fields[i] = {FieldKind::Text20, texts[i]};
    fields[kDataFileTexts] = {FieldKind::Byte, byte};
    return fields;
}

}  // namespace
}  // namespace veltra::files

using namespace veltra;
using namespace veltra::files;

extern "C" {

VELTRA_API int32_t AppendSampleData(const char* path) {
    return appendBlock(path, 0, currentBufferWords());
}

VELTRA_API int32_t AppendBetweenSampleData(const char* path, uint32_t from, uint32_t n) {
    const std::uint32_t length = currentBufferWords();
    if (from >= length) {
        from = 0;
        n = 0;
    }
    return appendBlock(path, from, std::min(n, length - from));
}

VELTRA_API int32_t OutputSampleData(const char* path, uint32_t a, uint32_t b) {
    const std::uint32_t end = std::min(std::max(a, b), currentBufferWords());
    const std::uint32_t begin = std::min(std::min(a, b), end);

    text::CrlfFile out;
    if (!path || !out.open(path)) return 0;
    out.write(kCsvHeader);
    // Lines already end in CR LF, so they go out raw, a chunk at a time.
    constexpr std::size_t kChunk = 64 * 1024;
    char chunk[kChunk];
    std::size_t used = 0;
    const std::uint32_t* samples = gCapture.sampleBuffer;
    for (std::uint32_t i = begin; i < end; ++i) {
        if (kChunk - used < kMaxCsvLine) {
            out.writeRaw(chunk, used);
            used = 0;
        }
        used += formatCsvLine(samples[i], chunk + used);
    }
    out.writeRaw(chunk, used);
    return out.close() ? 1 : 0;
}

VELTRA_API int32_t ExtractBufferFromFile(const char* path, uint32_t n) {
    // n is the caller's promise of the SampleBuffer's room, held to the
    // buffer's own size; with no buffer there is no room at all.
    if (n > 0 && !gCapture.sampleBuffer) return 0;
    File file(path, File::RegularOnly{});
    if (!file || !skipToMarker(file.get())) return 0;
    const std::uint32_t room =
        gCapture.sampleBuffer == gCapture.sizedBuffer ? std::min(n, gCapture.sizedBufferWords) : n;
    const std::size_t read = readWords(file.get(), gCapture.sampleBuffer, room);
    // A file that could not be read is one that could not be opened.
    if (std::ferror(file.get())) return 0;
    gCapture.bigBufferLength = n;
    return asResult(read);
}

VELTRA_API int32_t SaveFileData(const char* text1, const char* text2, const char* text3,
                                const char* text4, const char* text5, const char* text6,
                                const char* text7, const char* text8, const uint8_t* setting,
                                const char* path) {
    const char* const texts[] = {text1, text2, text3, text4, text5, text6, text7, text8};
    const auto fields = dataFileFields<OutField>(texts, setting);
    unsigned char header[kDataFileHeader];
    packFields(fields, header);

    File file(path, "wb");
    if (!file) return 0;
    bool ok = std::fwrite(header, 1, sizeof header, file.get()) == sizeof header;
    ok = ok && writeWords(file.get(), gCapture.sampleBuffer, currentBufferWords());
    ok = file.close() && ok;
    return ok ? 1 : 0;
}

VELTRA_API int32_t OpenFileData(char* text1, char* text2, char* text3, char* text4, char* text5,
                                char* text6, char* text7, char* text8, uint8_t* setting,
                                const char* path) {
    File file(path, File::RegularOnly{});
    if (!file) return 0;
    char* const texts[] = {text1, text2, text3, text4, text5, text6, text7, text8};
    const auto fields = dataFileFields<InField>(texts, setting);
    unsigned char header[kDataFileHeader];
    const std::size_t have = std::fread(header, 1, sizeof header, file.get());
    // A file that could not be read is one that could not be opened: nothing
    // changes.
    if (std::ferror(file.get())) return 0;
    unpackFields(fields, header, have);

    const std::size_t read =
        have == sizeof header ? readWords(file.get(), gCapture.sampleBuffer, currentBufferWords())
                              : 0;
    if (std::ferror(file.get())) return 0;
    gCapture.bigBufferLength = static_cast<std::uint32_t>(read);
    return asResult(read);
}

}  // extern "C"
