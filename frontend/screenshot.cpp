// veltra-screenshot: the program's two windows, saved as PNG pictures. Builds
// the windows as Veltra does (same driver and plug-ins, loaded from this
// folder), shows the set-up window on a bus tab, presses "Go", lets traffic
// arrive for a moment and saves the monitoring window, then stops.
// Usage: veltra-screenshot OUTPUT_FOLDER [TAB] (scripts/screenshot runs it
// under Xvfb on a simulated pod).
#include <QApplication>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "logic/plugin_binding.h"
#include "logic/setup_logic.h"
#include "ui/message.h"
#include "ui/monitor_window.h"
#include "ui/pictures.h"
#include "ui/setup_window.h"

using namespace veltra::frontend;

namespace {

bool save(QWidget* w, const QString& path) {
    QApplication::processEvents();
    const bool ok = w->grab().save(path, "PNG");
    std::printf("%s %s\n", ok ? "saved" : "could not save", qPrintable(path));
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER [TAB]\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const int tab = argc > 2 ? std::atoi(argv[2]) : 3;

    const std::string folder = executableFolder();
    PluginSet plugins(folder, fatalMissing);
    SetupWindow window(plugins, driverPodEnumerator(folder, fatalMissing), xdgDataHome());
    window.load();
    centreOnScreen(&window);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        std::fprintf(stderr, "window not exposed; picture may be blank\n");
    bool ok = true;
    // The set-up window on every tab that shows a different wiring.
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("SSTab1"));
    for (int t : {7, 5, 9}) {
        tabs->setCurrentIndex(t);
        ok &= save(
            &window,
            out + QStringLiteral("/setup-%1.png").arg(tabs->tabText(t).remove(QLatin1Char(' '))));
    }
    tabs->setCurrentIndex(tab);
    ok &= save(&window, out + QStringLiteral("/setup.png"));

    window.findChild<QPushButton*>(QStringLiteral("cbStart"))->click();
    MonitorWindow* monitor = window.monitorWindow();
    if (!monitor) {
        std::fprintf(stderr, "the monitoring window did not open\n");
        return 1;
    }
    if (!QTest::qWaitForWindowExposed(monitor))
        std::fprintf(stderr, "window not exposed; picture may be blank\n");
    QTest::qWait(1500);
    ok &= save(monitor, out + QStringLiteral("/monitor.png"));
    monitor->cancel();
    return ok ? 0 : 1;
}
