// One QApplication for a test executable, made at the first test that needs
// it (on the platform that QT_QPA_PLATFORM names, offscreen under ctest).
#pragma once

#include <QApplication>

namespace veltra::frontend::testing {

inline QApplication& qtApp() {
    static int argc = 1;
    static char name[] = "veltra-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

}  // namespace veltra::frontend::testing
