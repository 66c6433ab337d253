// The whole program on the simulated pod: the real driver and plug-ins,
// loaded by name from the test's folder (where the build puts the program
// too), the bus tab of the stimulus that VELTRA_SIM_POD names (ctest runs it
// once per stimulus), "Go", decoded traffic in the text box and the count,
// "Stop and View", and the output file holding the decoded lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "logic/plugin_binding.h"
#include "qt_app.h"
#include "sim_pod_clock.h"
#include "ui/monitor_window.h"
#include "ui/setup_window.h"

namespace veltra::frontend {
namespace {

bool isHexByte(const std::string& t) {
    return t.size() == 2 && std::isxdigit(static_cast<unsigned char>(t[0])) &&
           std::isxdigit(static_cast<unsigned char>(t[1])) &&
           !std::islower(static_cast<unsigned char>(t[0])) &&
           !std::islower(static_cast<unsigned char>(t[1]));
}

bool isTimeStamp(const std::string& t) {
    const std::size_t dot = t.find('.');
    if (dot == std::string::npos || dot == 0 || t.size() - dot - 1 != 6) return false;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (i != dot && !std::isdigit(static_cast<unsigned char>(t[i]))) return false;
    }
    return true;
}

// One complete transfer: time, then per START the address byte with its
// direction and the data bytes, each possibly followed by NACK, then STOP;
// every field ends with a comma.
bool isTransferLine(const std::string& line) {
    if (line.empty() || line.back() != ',') return false;
    std::vector<std::string> f;
    std::istringstream in(line);
    for (std::string t; std::getline(in, t, ',');) f.push_back(t);
    if (f.size() < 4 || !isTimeStamp(f[0]) || f.back() != "[P]") return false;
    std::size_t i = 1;
    bool anyStart = false;
    while (i + 1 < f.size()) {
        if (f[i] != "[S]") return false;
        anyStart = true;
        if (i + 2 >= f.size() || !isHexByte(f[i + 1]) ||
            (f[i + 2] != "Read" && f[i + 2] != "Write"))
            return false;
        i += 3;
        if (f[i] == "NACK") ++i;
        while (i + 1 < f.size() && isHexByte(f[i])) {
            ++i;
            if (f[i] == "NACK") ++i;
        }
    }
    return anyStart && i == f.size() - 1;
}

// The tab that decodes each stimulus, and the options to pick first: none
// but for low-speed USB, which the USB tab's default (full speed) cannot
// decode.
struct BusRun {
    const char* stimulus;
    int tab;
    std::vector<const char*> options;
};

const BusRun kRuns[] = {
    {"i2c", 3, {}},   {"smbus", 6, {}}, {"spi", 7, {}},    {"serial", 5, {}},
    {"async", 1, {}}, {"can", 2, {}},   {"usb-fs", 8, {}}, {"usb-ls", 8, {"opUSBLow"}},
    {"1wire", 0, {}}, {"i2s", 4, {}},
};

TEST(EndToEnd, TrafficFromTheSimulatedPodReachesTheWindowAndTheFile) {
    // The program's own configuration: a simulated pod streaming the named
    // stimulus (ctest sets it; I2C for a run by hand).
    ::setenv("VELTRA_SIM_POD", "i2c", 0);
    const std::string stimulus = std::getenv("VELTRA_SIM_POD");
    const BusRun* run = nullptr;
    for (const BusRun& r : kRuns) {
        if (stimulus == r.stimulus) run = &r;
    }
    ASSERT_NE(run, nullptr) << "no tab for VELTRA_SIM_POD=" << stimulus;
    testing::qtApp();
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("veltra-e2e-" + std::to_string(::getpid()));
    std::filesystem::remove_all(home);

    std::vector<std::string> problems;
    std::vector<std::string> opened;
    const std::string folder = executableFolder();
    ASSERT_TRUE(testing::simulatedPodsWaitForTheHost(folder));
    auto fatal = [&](const std::string& m) { problems.push_back("fatal: " + m); };
    PluginSet plugins(folder, fatal);
    SetupWindow window(
        plugins, driverPodEnumerator(folder, fatal), home.string(),
        [&](QWidget*, const QString& m) { problems.push_back(m.toStdString()); },
        [&](const QString& f, bool) {
            opened.push_back(f.toStdString());
            return true;
        },
        [&](QWidget*, const QString& m) -> QWidget* {
            problems.push_back(m.toStdString());
            return nullptr;
        });
    window.show();
    window.load();
    ASSERT_TRUE(problems.empty()) << problems.front();

    window.findChild<QTabWidget*>("SSTab1")->setCurrentIndex(run->tab);
    for (const char* option : run->options) {
        auto* button = window.findChild<QRadioButton*>(option);
        ASSERT_NE(button, nullptr) << option;
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(button->isChecked()) << option;
    }
    QTest::mouseClick(window.findChild<QPushButton*>("cbStart"), Qt::LeftButton);
    MonitorWindow* monitor = window.monitorWindow();
    ASSERT_NE(monitor, nullptr);
    ASSERT_TRUE(problems.empty()) << problems.front();

    auto* text = monitor->findChild<QPlainTextEdit*>("RTB1");
    auto* bytes = monitor->findChild<QLabel*>("lbBytes");
    const QString banner = QStringLiteral("Veltra Data Extraction ");
    // Wait for a few complete lines, the way a user watches them come in.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return text->toPlainText().count(QLatin1Char('\n')) >= 3; }, 20'000));
    EXPECT_TRUE(problems.empty()) << (problems.empty() ? "" : problems.front());
    const std::string shown = text->toPlainText().mid(banner.size()).toStdString();
    ASSERT_TRUE(text->toPlainText().startsWith(banner));
    const long long counted = bytes->text().toLongLong();
    EXPECT_GE(counted, static_cast<long long>(shown.size()));

    QTest::mouseClick(monitor->findChild<QPushButton*>("cbView"), Qt::LeftButton);
    const std::string file = (home / "Veltra" / "capture.csv").string();
    EXPECT_EQ(opened, std::vector<std::string>{file});
    EXPECT_TRUE(window.isVisible());

    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in) << file;
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // CR LF line ends; apart from them the file holds what the ring held,
    // so it begins with the text that the window showed.
    std::string lines;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r') {
            ASSERT_TRUE(i + 1 < raw.size() && raw[i + 1] == '\n') << "lone CR at " << i;
            continue;
        }
        if (raw[i] == '\n') {
            ASSERT_TRUE(i > 0 && raw[i - 1] == '\r') << "bare LF at " << i;
        }
        lines += raw[i];
    }
    EXPECT_EQ(lines.substr(0, shown.size()), shown);
    EXPECT_GE(static_cast<long long>(lines.size()), counted);

    if (run->tab != 3) {
        std::filesystem::remove_all(home);
        return;
    }
    // On I2C, each complete line is a transfer with its time stamp: START,
    // address byte with its direction, data bytes, STOP.
    std::istringstream split(lines);
    std::string line;
    int complete = 0;
    while (std::getline(split, line)) {
        if (split.eof()) break;  // the last line may be cut by the stop
        if (line.empty()) continue;
        EXPECT_TRUE(isTransferLine(line)) << line;
        ++complete;
    }
    EXPECT_GE(complete, 3);
    std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace veltra::frontend
