// A decoder's many small texts gathered into large writes.
//
// The parallel decoder writes a few characters per sample; handing each to
// the output file would cost more than making it. The batch collects them
// and passes them to the run (which counts them into DecodeTextOffset) when
// it is nearly full, when flush() is called, and before the run is finished.
// Whoever sends presenter entries flushes first, so that the run's text
// offset is that of everything written so far.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decoders/decode_frame.h"

namespace veltra::decode {

class TextBatch {
  public:
    explicit TextBatch(DecodeRun& run)
        : run_(run), label_(DecodeLabel()), labelLength_(std::strlen(label_)) {}
    TextBatch(const TextBatch&) = delete;
    TextBatch& operator=(const TextBatch&) = delete;

    // Room for n characters (a few hundred at most) at the returned pointer;
    // commit() takes what was written there.
    char* room(std::size_t n) {
        if (kSize - used_ < n) flush();
        return buffer_ + used_;
    }
    void commit(const char* end) { used_ = static_cast<std::size_t>(end - buffer_); }

    void append(const char* text, std::size_t length) {
        if (length > kSize - used_) {
            flush();
            if (length > kSize) {
                run_.write(text, length);
                return;
            }
        }
        std::memcpy(buffer_ + used_, text, length);
        used_ += length;
    }

    // The line head "%s %s, " (time text of the sample and the label), with
    // a "\n" before it when newline is set.
    void lineHead(std::uint32_t sample, bool newline) {
        const char* time = FormatDecodeTime(sample, run_.rate());
        const std::size_t timeLength = std::strlen(time);
        char* p = room(1 + timeLength + 1 + labelLength_ + 2);
        if (newline) *p++ = '\n';
        std::memcpy(p, time, timeLength);
        p += timeLength;
        *p++ = ' ';
        std::memcpy(p, label_, labelLength_);
        p += labelLength_;
        *p++ = ',';
        *p++ = ' ';
        commit(p);
    }

    void flush() {
        if (used_ == 0) return;
        run_.write(buffer_, used_);
        used_ = 0;
    }

  private:
    static constexpr std::size_t kSize = 64 * 1024;

    DecodeRun& run_;
    const char* label_;
    std::size_t labelLength_;
    std::size_t used_ = 0;
    char buffer_[kSize];
};

}  // namespace veltra::decode
