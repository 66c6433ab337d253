// Veltra: pick a bus, wire the pod, press "Go" and watch the decoded traffic.
#include <QApplication>
#include <QScreen>

#include "logic/plugin_binding.h"
#include "logic/setup_logic.h"
#include "ui/message.h"
#include "ui/pictures.h"
#include "ui/setup_window.h"

int main(int argc, char** argv) {
    using namespace veltra::frontend;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Veltra"));

    const std::string folder = executableFolder();
    PluginSet plugins(folder, fatalMissing);
    SetupWindow window(plugins, driverPodEnumerator(folder, fatalMissing), xdgDataHome());
    window.load();
    centreOnScreen(&window);
    window.show();
    return app.exec();
}
