// The monitoring window's logic: start and stop of the selected tab's plug-in,
// the 50 ms poll, the elapsed time and the byte count.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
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
inline constexpr const char* kNoSamples =
    "No samples are arriving from the pod. Check that it is plugged in and running.";

// "Stop and View" when there is nothing of this run to open, and when the
// desktop cannot open it; each is followed by the file's full path.
inline constexpr const char* kNothingWritten =
    "The extraction did not start, so nothing was saved in ";
inline constexpr const char* kNoViewer = "The desktop could not open the capture. It is saved in ";

// What the output file's first failed write (VeltraFileError: errno, and the
// bytes the file holds) means to the user: "The disk is full: PATH holds the
// first N bytes." for ENOSPC, else the system's reason with the path.
std::string fileFailureMessage(const std::string& path, int error, std::uint64_t held);

// Shows a report of the poll at the moment the poll reaches it; returns false
// when it could not be shown now (another report is still open), and the
// poll offers it again later.
using ReportFn = std::function<bool(const std::string& text)>;

// "hh:mm:ss" of an elapsed time in whole seconds; the hours are those of the
// day, so the text starts again at "00:00:00" after 24 hours.
std::string elapsedText(std::chrono::steady_clock::duration elapsed);

class Monitor {
  public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::uint32_t kMaxTake = 25'165'824;  // bytes one poll takes at most
    static constexpr std::int64_t kShowBelow = 500;  // text is shown while fewer bytes were counted
    static constexpr std::uint32_t kShowChars = 1'002;  // characters one poll shows at most

    // How long overflows must go on, with no text at all, before they are
    // taken for a pod that sends nothing.
    static constexpr Clock::duration kSilentAfter = std::chrono::seconds(1);

    struct Tick {
        std::string elapsed;   // the time to show
        std::string appended;  // characters to append to the text box (one byte each)
        bool counted = false;  // the byte count changed
    };

    Monitor(ExtractorSource& plugins, const SetupView& setup, PodEnumerator enumerate);

    // The window's load: counts the pods, starts the clock and the extraction.
    // Returns a message to show, or an empty text.
    std::string load(Clock::time_point now);

    // Opens the output file and starts the selected tab's plug-in; does
    // nothing while running. A file that cannot be opened starts nothing.
    // Returns a message to show, or an empty text.
    std::string startMonitoring();

    // Stops the plug-in, empties its ring and closes the file; does nothing
    // while not running.
    void stopMonitoring();

    // "Restart": stop, start, and the clock, the count and the text anew.
    std::string restart(Clock::time_point now);

    // One poll of the plug-in. A failed write of the output file is reported
    // through report as soon as a poll finds it, once. The extraction has
    // then ended: that poll takes its last text and stops it, and later
    // polls keep the elapsed time and the count where they were until a
    // restart. Overflows are reported through report, once
    // per episode: an episode begins with an overflow and ends with a poll
    // that takes text and finds no overflow. When its overflows go on for
    // kSilentAfter with no text, the pod is reported as sending nothing;
    // before any text at all has come, that is the only report.
    Tick tick(Clock::time_point now, const ReportFn& report);

    // True when the last start opened the output file and ran: the file
    // holds this run's text.
    bool wroteFile() const { return wroteFile_; }

    // Empty while every write of this run's output file succeeded; else what
    // went wrong (fileFailureMessage), found by a poll or by the stop.
    const std::string& fileFailure() const { return fileFailure_; }
    // True once a poll has shown the failure.
    bool fileFailureReported() const { return fileFailureReported_; }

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
    bool ended_ = false;  // a failed write ended the run, at endTime_
    Clock::time_point endTime_{};
    bool wroteFile_ = false;
    std::string text_;
    std::string fileFailure_;
    bool fileFailureReported_ = false;
    // Looks whether the plug-in's output file has failed; true when it has.
    bool checkFile(Extractor& plugin);
    // The poll's overflow look and its take of the waiting text.
    void take(Tick& t, Extractor& plugin, Clock::time_point now, const ReportFn& report);

    struct OverflowEpisode {
        bool active = false;
        bool reported = false;         // the overflow report was shown
        bool silenceReported = false;  // the no-samples report was shown
        Clock::time_point start{};
        std::int64_t bytesAtStart = 0;
        std::string heldBack;  // the overflow report held back while no text has come
    };
    void noteOverflow(const std::string& text, Clock::time_point now, const ReportFn& report);
    OverflowEpisode episode_;
};

}  // namespace veltra::frontend
