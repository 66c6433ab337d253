#include "logic/monitor.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "logic/output_file.h"
#include "logic/start_args.h"

namespace veltra::frontend {

std::string elapsedText(std::chrono::steady_clock::duration elapsed) {
    long long seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    if (seconds < 0) seconds = 0;
    seconds %= 24 * 3600;
    char text[16];
    const int h = static_cast<int>(seconds / 3600);
    const int m = static_cast<int>(seconds / 60 % 60);
    const int s = static_cast<int>(seconds % 60);
    text[0] = static_cast<char>('0' + h / 10);
    text[1] = static_cast<char>('0' + h % 10);
    text[2] = ':';
    text[3] = static_cast<char>('0' + m / 10);
    text[4] = static_cast<char>('0' + m % 10);
    text[5] = ':';
    text[6] = static_cast<char>('0' + s / 10);
    text[7] = static_cast<char>('0' + s % 10);
    return std::string(text, 8);
}

std::string fileFailureMessage(const std::string& path, int error, std::uint64_t held) {
    const std::string bytes = std::to_string(held);
    if (error == ENOSPC)
        return "The disk is full: " + path + " holds the first " + bytes + " bytes.";
    const std::string reason = std::error_code(error, std::generic_category()).message();
    return "Writing " + path + " failed (" + reason + "): it holds the first " + bytes + " bytes.";
}

Monitor::Monitor(ExtractorSource& plugins, const SetupView& setup, PodEnumerator enumerate)
    : plugins_(plugins),
      setup_(setup),
      enumerate_(std::move(enumerate)),
      podList_(kPodListSize, 0),
      dataBuffer_(std::make_unique_for_overwrite<std::uint8_t[]>(kMaxTake + 1)) {}

std::string Monitor::load(Clock::time_point now) {
    if (enumerate_) enumerate_(podList_.data());
    startTime_ = now;
    podList_[0] = kPodNumber;
    totalBytes_ = 0;
    return startMonitoring();
}

std::string Monitor::startMonitoring() {
    if (running_) return {};
    ended_ = false;
    text_ = kBanner;
    const int tab = setup_.selectedTab();
    if (tab < 0 || tab >= kBusTabCount) return kExtractionFailed;
    // The text boxes are checked before anything is opened: a value that is
    // not a number starts nothing.
    const StartArgs args = buildStartArgs(tab, setup_.frames(tab));
    if (!args.error.empty()) return args.error;
    Extractor& plugin = current();
    wroteFile_ = false;
    fileFailure_.clear();
    fileFailureReported_ = false;
    episode_ = {};
    // Without its file an extraction would run and count bytes while saving
    // nothing: it does not start.
    const std::string path = setup_.fileName();
    if (plugin.openFile(path) == 0) return outputFileMessage(path);
    if (plugin.start(args.values) == 0) {
        // Nothing runs, so nothing else would close the file opened for it.
        plugin.closeFile();
        return kExtractionFailed;
    }
    running_ = true;
    wroteFile_ = true;
    return {};
}

void Monitor::stopMonitoring() {
    if (!running_) return;
    running_ = false;
    Extractor& plugin = current();
    plugin.stop();
    const std::uint32_t n = std::min(plugin.count(), kMaxTake);
    if (n != 0) plugin.getNextData(dataBuffer_.get(), n);
    // The last flush happens at the close: a failure there is found too.
    if (plugin.closeFile() == 0) checkFile(plugin);
}

bool Monitor::checkFile(Extractor& plugin) {
    if (!fileFailure_.empty()) return true;
    std::uint64_t held = 0;
    const std::int32_t error = plugin.fileError(&held);
    if (error == 0) return false;
    fileFailure_ = fileFailureMessage(setup_.fileName(), error, held);
    return true;
}

std::string Monitor::restart(Clock::time_point now) {
    stopMonitoring();
    std::string message = startMonitoring();
    startTime_ = now;
    totalBytes_ = 0;
    return message;
}

Monitor::Tick Monitor::tick(Clock::time_point now, const ReportFn& report) {
    Tick t;
    if (ended_) {
        // Nothing runs any more: the window keeps the run's last figures
        // rather than look live. Only a report not yet shown is offered.
        t.elapsed = elapsedText(endTime_ - startTime_);
        if (!fileFailureReported_) fileFailureReported_ = report(fileFailure_);
        return t;
    }
    t.elapsed = elapsedText(now - startTime_);
    const int tab = setup_.selectedTab();
    if (tab < 0 || tab >= kBusTabCount) return t;
    Extractor& plugin = current();
    const bool fileFailed = running_ && checkFile(plugin);
    if (fileFailed) fileFailureReported_ = report(fileFailure_);
    take(t, plugin, now, report);
    if (fileFailed) {
        // The failure ended the extraction: with its last text taken, the
        // pod's stream is stopped, the file closed and the clock stopped.
        stopMonitoring();
        ended_ = true;
        endTime_ = now;
    }
    return t;
}

void Monitor::take(Tick& t, Extractor& plugin, Clock::time_point now, const ReportFn& report) {
    const int tab = setup_.selectedTab();
    std::uint8_t result = 0;
    const std::uint8_t ov = plugin.overflow();
    std::uint32_t n = 0;
    if (tab == kSpiTab) {
        // The SPI tab takes the count first and tells it with the code.
        n = std::min(plugin.count(), kMaxTake);
        if (ov != 0) {
            noteOverflow("Buffer Overflow! " + std::to_string(ov) + " length= " + std::to_string(n),
                         now, report);
        }
    } else {
        if (ov != 0) noteOverflow(kBufferOverflow, now, report);
        n = std::min(plugin.count(), kMaxTake);
    }
    if (n != 0) result = plugin.getNextData(dataBuffer_.get(), n);
    if (result == 0) return;
    // The first text has come: an overflow held back for want of it is one.
    if (ov != 0 && !episode_.reported && !episode_.heldBack.empty())
        episode_.reported = report(episode_.heldBack);
    if (ov == 0) episode_.active = false;
    if (totalBytes_ < kShowBelow) {
        const std::uint32_t shown = std::min(n, kShowChars);
        t.appended.assign(reinterpret_cast<const char*>(dataBuffer_.get()), shown);
        text_ += t.appended;
    }
    totalBytes_ += n;
    t.counted = true;
}

void Monitor::noteOverflow(const std::string& text, Clock::time_point now, const ReportFn& report) {
    OverflowEpisode& e = episode_;
    if (!e.active) e = {true, false, false, now, totalBytes_, {}};
    // No text at all since the start: a pod that sends nothing shows as
    // overflows, and what the user must hear first is that nothing arrives.
    // The overflow is told only if text comes with it.
    if (totalBytes_ == 0) {
        e.heldBack = text;
        if (!e.silenceReported && now - e.start >= kSilentAfter)
            e.silenceReported = report(kNoSamples);
        return;
    }
    if (!e.reported) {
        e.reported = report(text);
        return;
    }
    if (!e.silenceReported && now - e.start >= kSilentAfter && totalBytes_ == e.bytesAtStart) {
        e.silenceReported = report(kNoSamples);
    }
}

}  // namespace veltra::frontend
