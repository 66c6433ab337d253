// The set-up window's logic: counting the pods, the output folder and the
// rules of "Go".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "logic/plugin_binding.h"

namespace veltra::frontend {

inline constexpr const char* kNoPod = "No Veltra Detected!";
inline constexpr const char* kNoFilename = "No Filename Specified!";
inline constexpr const char* kProposedFile = "capture.csv";

// The question before "Go" replaces an earlier capture.
inline std::string replaceQuestion(const std::string& path) {
    return path + " holds an earlier capture. Replace it?";
}

// The per-user data folder: $XDG_DATA_HOME when it is an absolute path, else
// $HOME/.local/share. No trailing '/'.
std::string xdgDataHome();

// The output folder, dataHome + "/Veltra/", made (with any missing parent)
// when it does not exist. Returns it with its trailing '/' even when it
// could not be made; the output file then fails to open.
std::string DefaultFolder(const std::string& dataHome);

class SetupLogic {
  public:
    SetupLogic(PodEnumerator enumerate, std::string dataHome);

    struct LoadResult {
        std::string message;   // "No Veltra Detected!" or empty
        std::string fileName;  // the proposed output file
    };
    // The load steps (the window also selects the first tab): counts the pods
    // and proposes the output file.
    LoadResult load();

    enum class GoAction {
        Nothing,      // on "Setup"
        Reloaded,     // not exactly one pod: the load steps ran again
        NoFilename,   // show "No Filename Specified!"
        BadOption,    // show the message: a text box holds what its plug-in refuses
        OpenMonitor,  // hide the set-up window, show the monitoring window
    };
    struct GoResult {
        GoAction action = GoAction::Nothing;
        LoadResult reload;    // with Reloaded
        std::string message;  // with BadOption
    };
    // frames: the state of the tab's option frames. Every text box is checked
    // here, before any window opens or anything starts.
    GoResult go(int tab, std::span<const FrameState> frames, const std::string& fileName);

    // The Save As dialog opens at the name in the file name box. After it
    // closes with chosen (empty for Cancel): the new text of the box, or
    // nothing for Cancel, which changes nothing. (The first design had the
    // dialog propose its own last name and put that name back on Cancel,
    // which replaced a name typed since, so that the next "Go" overwrote
    // the older file; this departs from it on purpose.)
    std::optional<std::string> afterSaveAs(const std::string& chosen);

    // Whether "Go" must ask before it replaces the capture that fileName
    // holds: a file that is not empty, unless the Save As dialog chose it
    // just before (the dialog asked its own question then). Called once per
    // "Go" that gets this far.
    bool mustAskBeforeReplacing(const std::string& fileName);

    std::int16_t podCount() const { return podCount_; }

  private:
    PodEnumerator enumerate_;
    std::string dataHome_;
    std::int16_t podCount_ = 0;
    std::string chosenBySaveAs_;  // the dialog's last choice, until a "Go" uses it
};

}  // namespace veltra::frontend
