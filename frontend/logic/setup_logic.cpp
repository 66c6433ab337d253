/*
 * Keeps the set-up window's decisions apart from its widgets. load counts the pods through the
 * given enumerator and proposes a file in the per-user data folder. go checks, in turn, the tab,
 * the pod count, the file name and the option text boxes. The Save As pair remembers one dialog
 * choice, so the next "Go" need not ask again.
 */
#include "logic/setup_logic.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "logic/bus_tabs.h"
#include "logic/output_file.h"
#include "logic/start_args.h"

namespace veltra::frontend {

std::string xdgDataHome() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored; with HOME unset or empty the result is
    // "./.local/share".
    if (xdg && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    return std::string(home && home[0] ? home : ".") + "/.local/share";
}

std::string DefaultFolder(const std::string& dataHome) {
    std::string folder = dataHome;
    // An empty dataHome gives "/Veltra/"; "/home/u/.local/share" gives
    // "/home/u/.local/share/Veltra/".
    if (folder.empty() || folder.back() != '/') folder += '/';
    folder += "Veltra/";
    std::error_code ec;
    // Errors go to ec instead of being thrown, so a folder that cannot be made still yields its
    // name.
    if (!std::filesystem::is_directory(folder, ec)) std::filesystem::create_directories(folder, ec);
    return folder;
}

SetupLogic::SetupLogic(PodEnumerator enumerate, std::string dataHome)
    : enumerate_(std::move(enumerate)), dataHome_(std::move(dataHome)) {}

SetupLogic::LoadResult SetupLogic::load() {
    LoadResult r;
    std::vector<std::uint32_t> ids(kPodListSize, 0);
    const std::int32_t found = enumerate_ ? enumerate_(ids.data()) : 0;
    // Only the low 16 bits of the count are kept, read as signed: 3 stays 3, and -1 stays -1,
    // which is not one pod.
    podCount_ = static_cast<std::int16_t>(static_cast<std::uint16_t>(found & 0xFFFF));
    if (podCount_ == 0) r.message = kNoPod;
    r.fileName = DefaultFolder(dataHome_) + kProposedFile;
    return r;
}

SetupLogic::GoResult SetupLogic::go(int tab, std::span<const FrameState> frames,
                                    const std::string& fileName) {
    GoResult r;
    if (tab == kSetupTab) return r;
    if (podCount_ != 1) {
        r.action = GoAction::Reloaded;
        // load sets podCount_ afresh, so the next press is judged on the new count.
        r.reload = load();
        return r;
    }
    if (fileName.empty()) {
        r.action = GoAction::NoFilename;
        return r;
    }
    if (StartArgs args = buildStartArgs(tab, frames); !args.error.empty()) {
        r.action = GoAction::BadOption;
        r.message = std::move(args.error);
        return r;
    }
    r.action = GoAction::OpenMonitor;
    return r;
}

std::optional<std::string> SetupLogic::afterSaveAs(const std::string& chosen) {
    if (chosen.empty()) return std::nullopt;
    chosenBySaveAs_ = chosen;
    return chosen;
}

bool SetupLogic::mustAskBeforeReplacing(const std::string& fileName) {
    const bool confirmed = !chosenBySaveAs_.empty() && fileName == chosenBySaveAs_;
    // Cleared at every call, so a Save As choice spares only the very next question.
    chosenBySaveAs_.clear();
    return !confirmed && holdsEarlierCapture(fileName);
}

}  // namespace veltra::frontend
