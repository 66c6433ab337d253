// Veltra: pick a bus, wire the pod, press "Go" and watch the decoded traffic.
#include <QApplication>
#include <QScreen>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "logic/command_line.h"
#include "logic/demo_pod.h"
#include "logic/plugin_binding.h"
#include "logic/setup_logic.h"
#include "text/standard_output.h"
#include "ui/application.h"
#include "ui/message.h"
#include "ui/pictures.h"
#include "ui/setup_window.h"
#include "ui/test_run.h"

// Answers the command line first, then builds the Qt application and binds the driver and
// plug-ins. It then runs either a test extraction or the set-up window.
int main(int argc, char** argv) {
    using namespace veltra::frontend;
    // Answered before Qt starts: --help and --version need no display.
    const CommandLine line = parseCommandLine(argc, argv);
    if (line.action == CommandLine::Action::Refuse) {
        std::fputs(line.text.c_str(), stderr);
        return line.exitStatus;
    }
    if (line.action != CommandLine::Action::Run) {
        std::fputs(line.text.c_str(), stdout);
        // When closeStandardOutput reports that the text was not written, the status becomes
        // EXIT_FAILURE.
        const bool written = veltra::text::closeStandardOutput(argc > 0 ? argv[0] : "Veltra");
        return written ? line.exitStatus : EXIT_FAILURE;
    }
    // Ends the process with status 1 when no display is found.
    const std::unique_ptr<QApplication> app = makeApplication(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Veltra"));

    const LibraryFolders folders = libraryFolders(executableFolder());
    // No library is loaded here; each loads at its first function look-up.
    PluginSet plugins(folders.plugins, fatalMissing);
    PodEnumerator enumerate = driverPodEnumerator(folders.driver, fatalMissing);
    // A test extraction request skips the window and returns its own status.
    if (const auto run = testExtractionRequest())
        return runTestExtraction(*run, plugins, enumerate, xdgDataHome());
    SetupWindow window(plugins, enumerate, xdgDataHome());
    // load runs before show, so the pod count and the proposed file are in place when the window
    // appears.
    window.load();
    if (const auto demo = demoPod(folders.plugins)) window.showDemo(*demo);
    centreOnScreen(&window);
    window.show();
    return QApplication::exec();
}
