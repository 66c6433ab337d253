// Settings files from outside: GetFileBufferSize and the 8- and 16-channel
// readers, into buffers of exactly the room they are given, whatever count the
// file stores.
#include <algorithm>
#include <memory>

#include "capture/capture_state.h"
#include "fuzz_file.h"
#include "settings_args.h"
#include "veltra.h"

using veltra::gCapture;
using veltra::fuzz::require;
using veltra::testing::Form;
using veltra::testing::Settings;

namespace {

// Assembles four bytes as a little-endian 32-bit value, so bytes 10 00 00 00 give 16; the caller
// must have four bytes available from p.
std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static veltra::fuzz::InputFile file;
    const char* path = file.fill(data, size);
    constexpr std::uint32_t kRoom = 37;
    const auto first = std::make_unique<std::uint32_t[]>(kRoom);
    const auto second = std::make_unique<std::uint32_t[]>(kRoom);
    // The count the file stores sits at offset 161, so all four of its bytes need a file of at
    // least 165 bytes.
    const bool hasCount = size >= 165;
    const std::uint32_t stored = hasCount ? le32(data + 161) : 0;

    // A sentinel that must come back unchanged when the file is too short to hold a count.
    std::uint32_t count = 777;
    const std::int32_t got = GetFileBufferSize(&count, path);
    require(hasCount ? got == static_cast<std::int32_t>(stored) && count == stored
                     : got == 0 && count == 777);

    for (const Form form : {Form::Eight, Form::Sixteen}) {
        for (const bool withSecond : {true, false}) {
            gCapture = veltra::CaptureState{};
            gCapture.sampleBuffer = first.get();
            gCapture.secondBuffer = withSecond ? second.get() : nullptr;
            gCapture.bigBufferLength = kRoom;
            // Set to values the readers must leave alone, checked after each read.
            gCapture.triggerIndex = 3;
            Settings settings;
            const std::int32_t read = settings.open(form, path);
            const std::size_t header = form == Form::Eight ? 232 : 253;
            // A file shorter than the form's header may yield nothing; otherwise the read is
            // capped by the stored count and the room, so a stored 1000 gives 37.
            const std::uint32_t limit = size >= header ? std::min(stored, kRoom) : 0;
            require(read >= 0 && static_cast<std::uint32_t>(read) <= limit);
            require(gCapture.captureLength <= limit);
            if (form == Form::Eight)
                require(gCapture.captureLength == static_cast<std::uint32_t>(read));
            // The 16-channel form reads nothing when no second buffer is there.
            if (form == Form::Sixteen && !withSecond) require(read == 0);
            require(gCapture.bigBufferLength == kRoom && gCapture.triggerIndex == 3);
            if (hasCount) require(settings.sampleCount == stored);
        }
    }

    // Resets the shared global so no later run inherits this input's state.
    gCapture = veltra::CaptureState{};
    return 0;
}
