/*
 * Runs one extraction without a user when the environment asks for it with TAB:MS. It selects the
 * bus tab, presses start once the event loop runs, and presses view on the monitoring window MS
 * milliseconds later. Window messages go to standard error and mark the run failed. The file
 * opener prints the output path instead of opening it, sets the exit status and ends the loop.
 */
#include "ui/test_run.h"

#include <QApplication>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "ui/monitor_window.h"
#include "ui/setup_window.h"

namespace veltra::frontend {

namespace {

bool parseInt(std::string_view text, int& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    // Requiring the whole text to be consumed rejects "12x" and an empty part.
    return ec == std::errc{} && end == text.data() + text.size();
}

}  // namespace

std::optional<TestExtraction> testExtractionRequest() {
    const char* value = std::getenv(kTestExtractionVariable);
    if (!value) return std::nullopt;
    const std::string_view text(value);
    const std::size_t colon = text.find(':');
    TestExtraction run;
    // "3:500" gives tab 3 and 500 ms; "3", "-1:5" or a tab at or past kBusTabCount give none.
    if (colon == std::string_view::npos || !parseInt(text.substr(0, colon), run.tab) ||
        !parseInt(text.substr(colon + 1), run.milliseconds) || run.tab < 0 ||
        run.tab >= kBusTabCount || run.milliseconds < 0) {
        return std::nullopt;
    }
    return run;
}

int runTestExtraction(const TestExtraction& run, ExtractorSource& plugins, PodEnumerator enumerate,
                      const std::string& dataHome) {
    int status = 1;
    bool failed = false;
    auto message = [&failed](QWidget*, const QString& text) {
        std::fprintf(stderr, "Veltra: %s\n", qPrintable(text));
        failed = true;
    };
    auto opener = [&](const QString& file, bool isUrl) {
        if (isUrl) return false;
        std::printf("output: %s\n", qPrintable(file));
        std::fflush(stdout);
        // The status is 0 only when no message came before the output was handed over.
        status = failed ? 1 : 0;
        QApplication::quit();
        return true;
    };
    auto notice = [&message](QWidget* parent, const QString& text) -> QWidget* {
        message(parent, text);
        return nullptr;
    };
    // The run replaces an earlier capture without asking.
    auto ask = [](QWidget*, const QString&) { return true; };
    SetupWindow window(plugins, std::move(enumerate), dataHome, message, opener, notice, ask);
    window.load();
    window.show();
    window.findChild<QTabWidget*>(QStringLiteral("SSTab1"))->setCurrentIndex(run.tab);

    // A zero delay defers the clicks until exec() below runs the event loop.
    QTimer::singleShot(0, &window, [&] {
        window.findChild<QPushButton*>(QStringLiteral("cbStart"))->click();
        MonitorWindow* monitor = window.monitorWindow();
        if (!monitor) {
            std::fprintf(stderr, "Veltra: the monitoring window did not open\n");
            QApplication::quit();
            return;
        }
        QTimer::singleShot(run.milliseconds, monitor, [monitor] {
            monitor->findChild<QPushButton*>(QStringLiteral("cbView"))->click();
        });
    });
    // If the loop ends without the opener being called, status keeps its initial 1.
    QApplication::exec();
    return status;
}

}  // namespace veltra::frontend
