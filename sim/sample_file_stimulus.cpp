/*
 * Plays a shared byte buffer as a sample stream. read() hands out the buffer's whole samples in
 * order and then repeats the last whole sample with no end. loadSampleFile reads a file into the
 * kind of buffer the constructor takes.
 */
#include "sim/sample_file_stimulus.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace veltra::sim {

SampleFileStimulus::SampleFileStimulus(std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                                       unsigned bytesPerSample)
    : bytes_(std::move(bytes)), bytesPerSample_(bytesPerSample == 2 ? 2 : 1) {
    // A null buffer plays nothing and then repeats zeros, since last_ starts zeroed.
    const std::size_t size = bytes_ ? bytes_->size() : 0;
    // Rounds down to whole samples: 5 bytes at 2 per sample play 4, and bytes 2 and 3 become the
    // repeated sample.
    playBytes_ = size / bytesPerSample_ * bytesPerSample_;
    if (playBytes_ > 0) {
        std::memcpy(last_, bytes_->data() + playBytes_ - bytesPerSample_, bytesPerSample_);
    } else if (size > 0) {
        last_[0] = (*bytes_)[0];  // less than one sample: what there is, then 0
    }
}

void SampleFileStimulus::read(std::uint8_t* dst, std::size_t n) {
    if (pos_ < playBytes_) {
        const std::size_t k =
            static_cast<std::size_t>(std::min<std::uint64_t>(n, playBytes_ - pos_));
        std::memcpy(dst, bytes_->data() + pos_, k);
        dst += k;
        n -= k;
        pos_ += k;
    }
    if (n == 0) return;
    if (bytesPerSample_ == 1) {
        std::memset(dst, last_[0], n);
    } else {
        // Keep the byte pairs aligned with the stream's samples.
        std::size_t phase = static_cast<std::size_t>((pos_ - playBytes_) % 2);
        for (std::size_t i = 0; i < n; ++i, phase ^= 1) dst[i] = last_[phase];
    }
    pos_ += n;
}

std::shared_ptr<const std::vector<std::uint8_t>> loadSampleFile(const std::string& path,
                                                                std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open the sample file \"" + path + "\"";
        return nullptr;
    }
    // The iterators copy every byte of the file; binary mode keeps line endings untranslated.
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                             std::istreambuf_iterator<char>());
    // error is written only on failure; on success it is left untouched.
    if (in.bad()) {
        error = "cannot read the sample file \"" + path + "\"";
        return nullptr;
    }
    if (bytes->empty()) {
        error = "the sample file \"" + path + "\" is empty";
        return nullptr;
    }
    return bytes;
}

}  // namespace veltra::sim
