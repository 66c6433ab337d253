// Sample files from outside: the "[Samples]" block reader and the DataFile
// reader, into buffers of exactly the room they are given, checked against
// what the bytes of the file say they should read.
#include <algorithm>
#include <array>
#include <memory>
#include <string_view>

#include "capture/capture_state.h"
#include "fuzz_file.h"
#include "veltra.h"

using veltra::gCapture;
using veltra::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static veltra::fuzz::InputFile file;
    const char* path = file.fill(data, size);
    constexpr std::uint32_t kRoom = 37;
    const auto buffer = std::make_unique<std::uint32_t[]>(kRoom);

    // The block reader takes the samples after the first marker.
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t marker = bytes.find("[Samples]");
    gCapture = veltra::CaptureState{};
    gCapture.sampleBuffer = buffer.get();
    gCapture.bigBufferLength = 5;
    const std::int32_t extracted = ExtractBufferFromFile(path, kRoom);
    if (marker == std::string_view::npos) {
        require(extracted == 0 && gCapture.bigBufferLength == 5);
    } else {
        const std::size_t after = (size - marker - 9) / 4;
        require(extracted == static_cast<std::int32_t>(std::min<std::size_t>(after, kRoom)));
        require(gCapture.bigBufferLength == kRoom);
    }

    // The DataFile reader takes what follows its 161-byte header.
    std::array<std::array<char, 20>, 8> texts{};
    std::uint8_t setting = 0;
    auto openDataFile = [&] {
        return OpenFileData(texts[0].data(), texts[1].data(), texts[2].data(), texts[3].data(),
                            texts[4].data(), texts[5].data(), texts[6].data(), texts[7].data(),
                            &setting, path);
    };
    gCapture.bigBufferLength = kRoom;
    const std::int32_t opened = openDataFile();
    const std::size_t held = size > 161 ? (size - 161) / 4 : 0;
    require(opened == static_cast<std::int32_t>(std::min<std::size_t>(held, kRoom)));
    require(gCapture.bigBufferLength == static_cast<std::uint32_t>(opened));

    // Without a SampleBuffer nothing is read, whatever the length says.
    gCapture = veltra::CaptureState{};
    gCapture.bigBufferLength = kRoom;
    require(ExtractBufferFromFile(path, kRoom) == 0);
    require(openDataFile() == 0);

    gCapture = veltra::CaptureState{};
    return 0;
}
