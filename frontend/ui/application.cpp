#include "ui/application.h"

#include <QByteArray>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace veltra::frontend {

namespace {

// A message of Qt's while it looks for a display, held back: when none is
// found they would only repeat the one line that the program says.
struct HeldMessage {
    QtMsgType type;
    std::string file;
    int line;
    std::string function;
    std::string category;
    QString text;
};

std::vector<HeldMessage>* gHeld = nullptr;
const char* gProgram = "Veltra";

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// What the program was told to connect to, for the one line.
std::string displaysTried() {
    std::string tried;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const std::string value = environmentValue(name);
        if (value.empty()) continue;
        tried += (tried.empty() ? "" : " or ") + std::string(name) + "=" + value;
    }
    return tried.empty() ? "DISPLAY and WAYLAND_DISPLAY are not set" : "cannot connect to " + tried;
}

// Qt's fatal message while it starts means that no platform could be
// initialised: no display. The process ends here, before Qt's abort.
void holdWhileStarting(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s: no display found (%s)\n", gProgram, displaysTried().c_str());
        std::_Exit(1);
    }
    gHeld->push_back({type, context.file ? context.file : "", context.line,
                      context.function ? context.function : "",
                      context.category ? context.category : "", text});
}

}  // namespace

std::unique_ptr<QApplication> makeApplication(int& argc, char** argv) {
    if (argc > 0 && argv[0]) gProgram = argv[0];
    std::vector<HeldMessage> held;
    gHeld = &held;
    const QtMessageHandler previous = qInstallMessageHandler(holdWhileStarting);
    auto app = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(previous);
    gHeld = nullptr;
    for (const HeldMessage& m : held) {
        const QMessageLogContext context(m.file.empty() ? nullptr : m.file.c_str(), m.line,
                                         m.function.empty() ? nullptr : m.function.c_str(),
                                         m.category.c_str());
        previous(m.type, context, m.text);
    }
    return app;
}

}  // namespace veltra::frontend
