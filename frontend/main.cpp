// Veltra: pick a bus, wire the pod, press "Go" and watch the decoded traffic.
#include <QApplication>
#include <QScreen>

#include "logic/demo_pod.h"
#include "logic/plugin_binding.h"
#include "logic/setup_logic.h"
#include "ui/message.h"
#include "ui/pictures.h"
#include "ui/setup_window.h"
#include "ui/test_run.h"

int main(int argc, char** argv) {
    using namespace veltra::frontend;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Veltra"));

    const LibraryFolders folders = libraryFolders(executableFolder());
    PluginSet plugins(folders.plugins, fatalMissing);
    PodEnumerator enumerate = driverPodEnumerator(folders.driver, fatalMissing);
    if (const auto run = testExtractionRequest())
        return runTestExtraction(*run, plugins, enumerate, xdgDataHome());
    SetupWindow window(plugins, enumerate, xdgDataHome());
    window.load();
    if (const auto demo = demoPod(folders.plugins)) window.showDemo(*demo);
    centreOnScreen(&window);
    window.show();
    return app.exec();
}
