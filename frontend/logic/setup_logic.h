// The set-up window's logic: counting the pods, the output folder and the
// rules of "Go".
#pragma once

#include <cstdint>
#include <string>

#include "logic/plugin_binding.h"

namespace veltra::frontend {

inline constexpr const char* kNoPod = "No Veltra Detected!";
inline constexpr const char* kNoFilename = "No Filename Specified!";
inline constexpr const char* kProposedFile = "capture.csv";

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
        Nothing,       // on "Setup"
        Reloaded,      // not exactly one pod: the load steps ran again
        NoFilename,    // show "No Filename Specified!"
        OpenMonitor,   // hide the set-up window, show the monitoring window
    };
    struct GoResult {
        GoAction action = GoAction::Nothing;
        LoadResult reload;  // with Reloaded
    };
    GoResult go(int tab, const std::string& fileName);

    std::int16_t podCount() const { return podCount_; }

private:
    PodEnumerator enumerate_;
    std::string dataHome_;
    std::int16_t podCount_ = 0;
};

}  // namespace veltra::frontend
