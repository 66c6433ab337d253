// The monitoring window's logic: start and stop of the selected tab's plug-in,
// the 50 ms poll, the elapsed time and the byte count.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "logic/bus_tabs.h"
#include "logic/plugin_binding.h"

namespace veltra::frontend {

// What the monitoring window reads from the set-up window, at every call.
class SetupView {
public:
    virtual ~SetupView() = default;
    virtual int selectedTab() const = 0;
    virtual std::vector<FrameState> frames(int tab) const = 0;
    virtual std::string fileName() const = 0;
};

inline constexpr const char* kBanner = "Veltra Data Extraction ";
inline constexpr const char* kExtractionFailed = "Extraction Failed";
inline constexpr const char* kBufferOverflow = "Buffer Overflow!";

// "hh:mm:ss" of an elapsed time in whole seconds; the hours are those of the
// day, so the text starts again at "00:00:00" after 24 hours.
std::string elapsedText(std::chrono::steady_clock::duration elapsed);

class Monitor {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::uint32_t kMaxTake = 25'165'824;  // bytes one poll takes at most
    static constexpr std::int64_t kShowBelow = 500;        // text is shown while fewer bytes were counted
    static constexpr std::uint32_t kShowChars = 1'002;     // characters one poll shows at most

    struct Tick {
        std::string elapsed;   // the time to show
        std::string message;   // an overflow report to show, or empty
        std::string appended;  // characters to append to the text box (one byte each)
        bool counted = false;  // the byte count changed
    };

    Monitor(ExtractorSource& plugins, const SetupView& setup, PodEnumerator enumerate);

    // The window's load: counts the pods, starts the clock and the extraction.
    // Returns a message to show, or an empty text.
    std::string load(Clock::time_point now);

    // Opens the output file and starts the selected tab's plug-in; does
    // nothing while running. Returns a message to show, or an empty text.
    std::string startMonitoring();

    // Stops the plug-in, empties its ring and closes the file; does nothing
    // while not running.
    void stopMonitoring();

    // "Restart": stop, start, and the clock, the count and the text anew.
    std::string restart(Clock::time_point now);

    // One poll of the plug-in.
    Tick tick(Clock::time_point now);

    const std::string& text() const { return text_; }
    std::int64_t totalBytes() const { return totalBytes_; }
    std::string bytesText() const { return std::to_string(totalBytes_); }
    bool running() const { return running_; }

private:
    Extractor& current() { return plugins_.extractor(setup_.selectedTab()); }

    ExtractorSource& plugins_;
    const SetupView& setup_;
    PodEnumerator enumerate_;
    std::vector<std::uint32_t> podList_;
    std::unique_ptr<std::uint8_t[]> dataBuffer_;  // kMaxTake + 1 bytes, made once with the window
    Clock::time_point startTime_{};
    std::int64_t totalBytes_ = 0;  // 64 bits: a long run passes 2^31 bytes
    bool running_ = false;
    std::string text_;
};

}  // namespace veltra::frontend
