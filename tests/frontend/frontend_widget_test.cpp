// The windows on the offscreen platform: tabs, wiring picture, the Serial
// align frames, "Go", and the monitoring window's buttons and messages.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "fake_extractor.h"
#include "logic/start_args.h"
#include "qt_app.h"
#include "ui/monitor_window.h"
#include "ui/setup_window.h"

namespace veltra::frontend {
namespace {

using testing::FakePlugins;
using testing::qtApp;

// Each test gets a fresh set-up window built over fake plug-ins and over stubs in place of every
// dialog, the desktop opener and pod enumeration; the stubs record what the window asked for in
// the fields below and return what the test put there beforehand.
class Windows : public ::testing::Test {
  protected:
    // qtApp() must come first because no widget can be built before an application object exists;
    // the home folder carries the process id so that separate test processes never share a capture
    // folder.
    void SetUp() override {
        qtApp();
        home = std::filesystem::temp_directory_path() /
               ("veltra-widgets-" + std::to_string(::getpid()));
        makeWindow();
    }
    // The window goes first and only then its folder, with everything load() created in it.
    void TearDown() override {
        window.reset();
        std::filesystem::remove_all(home);
    }
    // Arguments in order: the fake plug-ins, the pod enumerator, the home folder, then the stubs
    // for plain messages, the desktop opener, the non-blocking report box, the yes/no question and
    // the Save As dialog.
    void makeWindow() {
        window = std::make_unique<SetupWindow>(
            plugins,
            [this](std::uint32_t* ids) {
                // Counted on every enumeration, so a test can tell whether "Go" enumerated again
                // after load().
                ++enumerations;
                // Every pod gets the same id; the count returned is `pods`, so pods = 0 is the "no
                // pod" case and 2 the "too many" case.
                for (int i = 0; i < pods; ++i) ids[i] = 0x100;
                return pods;
            },
            home.string(), [this](QWidget*, const QString& m) { onMessage(m); },
            [this](const QString& f, bool isUrl) {
                // The prefix puts URL and file openings into one list a test compares whole;
                // returning openerWorks lets a test make the desktop fail.
                opened.push_back((isUrl ? "url " : "file ") + f.toStdString());
                return openerWorks;
            },
            [this](QWidget*, const QString& m) -> QWidget* {
                // Reports go into the same list as plain messages, so `messages` holds both kinds
                // in the order shown.
                onMessage(m);
                return noticeBox.get();
            },
            [this](QWidget*, const QString& q) {
                // The question is recorded and `answer` given back; true means yes.
                questions.push_back(q.toStdString());
                return answer;
            },
            [this](QWidget*, const QString& start) {
                // The folder or file the dialog would open at is recorded, and saveAsChoice is
                // returned as the user's pick.
                saveAsStarts.push_back(start.toStdString());
                return saveAsChoice;
            });
    }
    // Both the plain message stub and the report stub end here.
    virtual void onMessage(const QString& m) { messages.push_back(m.toStdString()); }

    // EXPECT rather than ASSERT because gtest's fatal assertions only work in functions returning
    // void; a missing object name fails the test with that name, and nullptr still reaches the
    // caller.
    template <typename T>
    T* child(const char* name) {
        T* w = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // "SSTab1" is the tab widget; its index 0–9 is the tab number that other tests and the fake
    // plug-ins use.
    QTabWidget* tabs() { return child<QTabWidget>("SSTab1"); }
    // setCurrentIndex emits its change signal before it returns, so the window has reacted by the
    // next line; choosing the tab already current emits nothing.
    void selectTab(int tab) { tabs()->setCurrentIndex(tab); }
    // "Go" on a tab of the shown and loaded window: the monitoring window,
    // or nullptr when none opened.
    MonitorWindow* goOnTab(int tab) {
        // The click is delivered at once, so when monitorWindow() is read "Go" has already either
        // opened the monitoring window or sent a message.
        window->show();
        window->load();
        selectTab(tab);
        QTest::mouseClick(child<QPushButton>("cbStart"), Qt::LeftButton);
        return window->monitorWindow();
    }

    // Removed whole in TearDown.
    std::filesystem::path home;
    // Fake plug-ins indexed by tab; each records its calls and start values and lets the test set
    // results, waiting bytes, overflows and file errors.
    FakePlugins plugins;
    // Number of pods the enumerator reports.
    int pods = 1;
    int enumerations = 0;
    std::vector<std::string> messages;
    // Each entry is "file <path>" or "url <address>".
    std::vector<std::string> opened;
    // When false the opener stub reports that the desktop could not open the target.
    bool openerWorks = true;
    std::vector<std::string> questions;
    // What the replace question gets back.
    bool answer = true;
    std::vector<std::string> saveAsStarts;  // where each Save As dialog opened
    QString saveAsChoice;                   // empty: Cancel
    // The poll's report box while the test keeps it open; none: each report
    // closes at once.
    std::unique_ptr<QWidget> noticeBox;
    std::unique_ptr<SetupWindow> window;
};

// The order matters beyond the captions: every index used below, such as 3 for I2C or 9 for Setup,
// depends on it.
TEST_F(Windows, TenTabsInOrder) {
    const char* captions[] = {"1-Wire", "Async",  "CAN", "I2C", "I2S",
                              "Serial", "SM Bus", "SPI", "USB", "Setup"};
    ASSERT_EQ(tabs()->count(), 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(tabs()->tabText(i).toStdString(), captions[i]);
}

// Radio buttons are found by object name; EXPECT lets a single run report every default that is
// wrong, not just the first.
TEST_F(Windows, OptionDefaultsAreSelected) {
    const char* defaults[] = {"opAsync8",
                              "opAsyncNone",
                              "opAsync1",
                              "opI2S1",
                              "opI2SI2S",
                              "opI2SLSB",
                              "opSerial1",
                              "opSerialLSB",
                              "opSerialClockRising",
                              "opSerialSignal",
                              "opSerialAlignRising",
                              "opSPIMOSIRising",
                              "opSPIMISORising",
                              "SSLow",
                              "msbfirst",
                              "opUSBFull",
                              "ShowSOF"};
    for (const char* name : defaults) EXPECT_TRUE(child<QRadioButton>(name)->isChecked()) << name;
    EXPECT_EQ(child<QLineEdit>("tbAsyncBaud")->text(), "9600");
    EXPECT_EQ(child<QLineEdit>("tbCanBitRate")->text(), "250000");
    EXPECT_EQ(child<QLineEdit>("tbSerialAlign")->text(), "0");
    EXPECT_EQ(child<QLabel>("Label7")->text(), "SMBus  busses require no option settings");
}

// labels[i] belongs to wire i, drawn by bars[i] in the test: red, yellow, green, blue.
struct WiringCase {
    int tab;
    const char* busType;
    const char* labels[4];  // nullptr: hidden, captioned "N/C"
};

// Round 0 walks the tabs from 0 up to 9 and round 1 from 9 back down to 0; w is looked up by
// index, so this relies on cases[i].tab being i.
TEST_F(Windows, WiringFollowsTheTab) {
    const WiringCase cases[] = {
        {0, "1-Wire Bus", {nullptr, "Data", nullptr, nullptr}},
        {1, "Async Serial Bus", {nullptr, "TX", "RX", nullptr}},
        {2, "CAN Bus", {nullptr, "RX", nullptr, nullptr}},
        {3, "I2C Bus", {"SCL", "SDA", nullptr, nullptr}},
        {4, "I2S Bus", {"BCLK", "DATA", nullptr, "WCLK"}},
        {5, "Sync Serial Bus", {"CLK", "DATA1", "DATA2", "SELECT"}},
        {6, "SMBus Bus", {"CLK", "DATA", nullptr, nullptr}},
        {7, "SPI Bus", {"CLK", "MOSI", "MISO", "SS"}},
        {8, "USB Bus", {nullptr, "D+", "D-", nullptr}},
        {9, "Choose Bus Type", {nullptr, nullptr, nullptr, nullptr}},
    };
    const char* bars[] = {"RedWire", "YellowWire", "GreenWire", "BlueWire"};
    // The window is not shown here; isHidden() reports an explicit hide even when no ancestor is
    // visible, so the checks work without showing it.
    window->load();
    // Visit the tabs in an order that changes every label each time.
    for (int round = 0; round < 2; ++round) {
        for (const WiringCase& c : cases) {
            selectTab(round == 0 ? c.tab : 9 - c.tab);
            const WiringCase& w = cases[round == 0 ? c.tab : 9 - c.tab];
            EXPECT_EQ(child<QLabel>("BusType")->text().toStdString(), w.busType);
            for (int wire = 0; wire < 4; ++wire) {
                auto* label = child<QLabel>(("lSignal" + std::to_string(wire)).c_str());
                const bool shown = w.labels[wire] != nullptr;
                EXPECT_EQ(label->text().toStdString(), shown ? w.labels[wire] : "N/C")
                    << w.busType << wire;
                EXPECT_EQ(label->isHidden(), !shown) << w.busType << wire;
                EXPECT_EQ(child<QFrame>(bars[wire])->isHidden(), !shown) << w.busType << wire;
            }
            // The ground wire and its label show on every bus tab and hide only on Setup (9); the
            // label's text is "Ground" in both cases.
            const bool ground = w.tab != 9;
            EXPECT_EQ(child<QFrame>("BlackWire")->isHidden(), !ground) << w.busType;
            EXPECT_EQ(child<QLabel>("lSignal4")->isHidden(), !ground) << w.busType;
            EXPECT_EQ(child<QLabel>("lSignal4")->text(), "Ground");
        }
    }
    // The pod's legend is fixed.
    EXPECT_EQ(child<QLabel>("lSignal5")->text(), "GROUND");
    EXPECT_EQ(child<QLabel>("lSignal9")->text(), "CLOCK");
}

// Tab 5 starts in "Signal" align mode, so the edge frame is enabled and the value frame disabled;
// choosing "Value" swaps the two.
TEST_F(Windows, SerialAlignFramesFollowTheAlignMode) {
    window->show();
    window->load();
    auto* edge = child<QGroupBox>("fAlignEdge");
    auto* value = child<QGroupBox>("fAlignValue");
    auto* byValue = child<QRadioButton>("opSerialValue");
    auto* bySignal = child<QRadioButton>("opSerialSignal");
    selectTab(5);
    EXPECT_TRUE(edge->isEnabled());
    EXPECT_FALSE(value->isEnabled());
    QTest::mouseClick(byValue, Qt::LeftButton);
    EXPECT_TRUE(byValue->isChecked());
    EXPECT_FALSE(edge->isEnabled());
    EXPECT_TRUE(value->isEnabled());
    // Coming back to the tab disables the value frame again; the choice stays.
    selectTab(2);
    selectTab(5);
    EXPECT_TRUE(byValue->isChecked());
    EXPECT_TRUE(edge->isEnabled());
    EXPECT_FALSE(value->isEnabled());
    // byValue is already checked here, yet this click enables the value frame again.
    QTest::mouseClick(byValue, Qt::LeftButton);
    EXPECT_TRUE(value->isEnabled());
    QTest::mouseClick(bySignal, Qt::LeftButton);
    EXPECT_FALSE(value->isEnabled());
    EXPECT_TRUE(edge->isEnabled());
}

// Seven data bits, odd parity, two stop bits and 115200 baud on the Async tab; buildStartArgs
// reads the frames the window reports for tab 1 into the values the monitor hands to the plug-in.
TEST_F(Windows, ControlsAreReadAsTheMonitorSeesThem) {
    window->show();
    window->load();
    selectTab(1);
    QTest::mouseClick(child<QRadioButton>("opAsync7"), Qt::LeftButton);
    QTest::mouseClick(child<QRadioButton>("opAsyncOdd"), Qt::LeftButton);
    QTest::mouseClick(child<QRadioButton>("opAsync2"), Qt::LeftButton);
    child<QLineEdit>("tbAsyncBaud")->setText("115200");
    const StartArgs args = buildStartArgs(1, window->frames(1));
    EXPECT_EQ(args.values, (std::vector<std::uint32_t>{1, 115200, 7, 4, 0x30, 0, 4}));
}

// load() proposes <home>/Veltra/capture.csv and creates the Veltra folder; success produces no
// message.
TEST_F(Windows, LoadProposesTheOutputFile) {
    window->load();
    EXPECT_EQ(window->fileName(), (home / "Veltra" / "capture.csv").string());
    EXPECT_TRUE(std::filesystem::is_directory(home / "Veltra"));
    EXPECT_TRUE(messages.empty());
}

// With no pod, load() warns once and "Go" warns a second time, puts the tabs back on 0 and opens
// nothing.
TEST_F(Windows, GoWithNoPodWarnsAndOpensNothing) {
    pods = 0;
    window->load();
    EXPECT_EQ(messages, (std::vector<std::string>{"No Veltra Detected!"}));
    selectTab(4);
    QTest::mouseClick(child<QPushButton>("cbStart"), Qt::LeftButton);
    EXPECT_EQ(messages.size(), 2u);
    EXPECT_EQ(tabs()->currentIndex(), 0);
    EXPECT_EQ(window->monitorWindow(), nullptr);
}

// With two pods "Go" gives no message, goes back to tab 0, replaces the typed file name with the
// proposed one and opens nothing; enumerations is 2, one at load() and one at "Go".
TEST_F(Windows, GoWithTwoPodsResetsSilently) {
    pods = 2;
    window->load();
    selectTab(7);
    child<QLineEdit>("tbFilename")->setText("/tmp/elsewhere.csv");
    QTest::mouseClick(child<QPushButton>("cbStart"), Qt::LeftButton);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(tabs()->currentIndex(), 0);
    EXPECT_EQ(window->fileName(), (home / "Veltra" / "capture.csv").string());
    EXPECT_EQ(window->monitorWindow(), nullptr);
    EXPECT_EQ(enumerations, 2);
}

TEST_F(Windows, GoWithoutFileNameWarns) {
    window->load();
    selectTab(3);
    child<QLineEdit>("tbFilename")->clear();
    QTest::mouseClick(child<QPushButton>("cbStart"), Qt::LeftButton);
    EXPECT_EQ(messages, (std::vector<std::string>{"No Filename Specified!"}));
    EXPECT_EQ(window->monitorWindow(), nullptr);
}

// "Go" on the "Setup" tab starts the bus of the tab chosen last, and its
// tool tip says so.
TEST_F(Windows, GoOnSetupStartsTheBusChosenLast) {
    // Choosing CAN (2) and then Setup (9) leaves CAN as the bus "Go" will start; the tool tip
    // names it until "Go" switches back to its tab, after which the tip is empty.
    window->show();
    window->load();
    selectTab(2);
    selectTab(9);
    auto* go = child<QPushButton>("cbStart");
    EXPECT_TRUE(go->isEnabled());
    EXPECT_EQ(go->toolTip(), "Starts the bus of the tab chosen last: CAN");
    QTest::mouseClick(go, Qt::LeftButton);
    ASSERT_NE(window->monitorWindow(), nullptr);
    EXPECT_EQ(tabs()->currentIndex(), 2);
    EXPECT_EQ(plugins.lastTab, 2);
    EXPECT_EQ(plugins[2].calls.at(1), "start");
    EXPECT_TRUE(go->toolTip().isEmpty());
    window->monitorWindow()->close();
}

TEST_F(Windows, GoOpensTheMonitorAndCancelBringsTheSetupBack) {
    // SM Bus is tab 6; the start values are compared whole, exactly as the plug-in received them.
    MonitorWindow* monitor = goOnTab(6);
    ASSERT_NE(monitor, nullptr);
    EXPECT_TRUE(monitor->isVisible());
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(monitor->timer().isActive());
    EXPECT_EQ(plugins.lastTab, 6);
    EXPECT_EQ(plugins[6].startArgs,
              (std::vector<std::uint32_t>{1, 1, 0, 1, 0, 0, 0, 1, 0x10, 0x08}));
    // The text box begins with the banner, trailing space included, before any poll.
    EXPECT_EQ(monitor->findChild<QPlainTextEdit*>("RTB1")->toPlainText(),
              "Veltra Data Extraction ");

    // The fake then has 40 bytes waiting; one poll shows the count and appends the fake's stream
    // from offset 0 to 40 behind the banner.
    plugins[6].waiting = 40;
    monitor->poll();
    EXPECT_EQ(monitor->findChild<QLabel*>("lbBytes")->text(), "40");
    EXPECT_EQ(monitor->findChild<QPlainTextEdit*>("RTB1")->toPlainText().toStdString(),
              "Veltra Data Extraction " + testing::streamText(0, 40));

    // cbSave is the button that cancels: the plug-in is closed and the set-up window shown again.
    QTest::mouseClick(monitor->findChild<QPushButton*>("cbSave"), Qt::LeftButton);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(plugins[6].calls.back(), "close");
    QTest::qWait(0);
    // The monitoring window is released by a deferred delete; qWait(0) alone does not yet make
    // monitorWindow() null, so the posted deletions are sent explicitly before the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window->monitorWindow(), nullptr);  // unloaded
}

// Stop and View stops and closes the plug-in, in the order checked below, and hands the proposed
// file to the desktop opener.
TEST_F(Windows, StopAndViewOpensTheFile) {
    MonitorWindow* monitor = goOnTab(3);
    ASSERT_NE(monitor, nullptr);
    QTest::mouseClick(monitor->findChild<QPushButton*>("cbView"), Qt::LeftButton);
    EXPECT_EQ(opened,
              (std::vector<std::string>{"file " + (home / "Veltra" / "capture.csv").string()}));
    EXPECT_EQ(plugins[3].calls,
              (std::vector<std::string>{"open " + (home / "Veltra" / "capture.csv").string(),
                                        "start", "stop", "close"}));
    EXPECT_TRUE(window->isVisible());
}

// Picture1 is a plain widget that reacts to a click by asking the opener for kWebPageUrl as a URL.
TEST_F(Windows, PodPictureOpensTheWebPage) {
    window->show();
    window->load();
    QWidget* picture = window->findChild<QWidget*>("Picture1");
    ASSERT_NE(picture, nullptr);
    QTest::mouseClick(picture, Qt::LeftButton);
    EXPECT_EQ(opened, (std::vector<std::string>{std::string("url ") + kWebPageUrl}));
    EXPECT_EQ(picture->toolTip(), "Click here to go to the Veltra web site");
}

// The poll's reports open beside the monitoring window. While one is open no
// other joins it, and the window's own buttons go on working.
TEST_F(Windows, AnOpenReportHoldsBackTheNextAndCancelStillWorks) {
    // Holding noticeBox makes the report stub return a live widget, which the window takes as a
    // report still open.
    MonitorWindow* monitor = goOnTab(7);
    ASSERT_NE(monitor, nullptr);
    noticeBox = std::make_unique<QWidget>();  // the user leaves the report open
    plugins[7].overflows = {2};
    plugins[7].waiting = 10;
    // One overflow with 10 bytes waiting gives one report quoting both numbers.
    monitor->poll();
    EXPECT_EQ(messages, (std::vector<std::string>{"Buffer Overflow! 2 length= 10"}));
    plugins[7].waiting = 5;
    monitor->poll();  // text and no overflow: the episode is over
    plugins[7].overflows = {2, 2};
    monitor->poll();  // a new one, held back while the box is open
    EXPECT_EQ(messages.size(), 1u);
    noticeBox.reset();  // closed
    // With the box gone the held-back overflow is reported; the text shows a length of 0 because
    // no new bytes arrived after the earlier poll.
    monitor->poll();
    EXPECT_EQ(messages.back(), "Buffer Overflow! 2 length= 0");
    EXPECT_EQ(messages.size(), 2u);
    QTest::mouseClick(monitor->findChild<QPushButton*>("cbSave"), Qt::LeftButton);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(plugins[7].calls.back(), "close");
}

// showNotice must return at once with the box already visible, non-modal, titled "Veltra" and
// deleting itself on close.
TEST(Notice, DoesNotBlockAndClosesItself) {
    testing::qtApp();
    QWidget parent;
    QWidget* box = showNotice(&parent, QStringLiteral("Buffer Overflow!"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());  // shown, and the call came back at once
    EXPECT_EQ(box->windowModality(), Qt::NonModal);
    EXPECT_EQ(box->windowTitle(), "Veltra");
    EXPECT_TRUE(box->testAttribute(Qt::WA_DeleteOnClose));
    // Because of WA_DeleteOnClose, closing the box also frees it.
    box->close();
}

// A simulated pod with a tab number opens on that tab quietly; tab -1 leaves the tabs on 0 and
// shows the given text unchanged as a message.
TEST_F(Windows, ASimulatedPodOpensOnItsBusTabOrSaysWhatIsWrong) {
    window->load();
    window->showDemo(DemoPod{7, ""});
    EXPECT_EQ(tabs()->currentIndex(), 7);
    EXPECT_EQ(child<QLabel>("BusType")->text(), "SPI Bus");
    EXPECT_TRUE(messages.empty());
    // load() again so that the second demo starts from the state a fresh load gives.
    window->load();
    window->showDemo(DemoPod{-1, "VELTRA_SIM_POD=\"warp\" is no known stimulus"});
    EXPECT_EQ(tabs()->currentIndex(), 0);
    EXPECT_EQ(messages, (std::vector<std::string>{"VELTRA_SIM_POD=\"warp\" is no known stimulus"}));
}

// Baud rate 10 is below the allowed range, so "Go" stops at the message, naming the field, the
// range and the text, before any plug-in call.
TEST_F(Windows, GoRefusesATextBoxOutOfRangeBeforeAnythingOpens) {
    window->load();
    selectTab(1);
    child<QLineEdit>("tbAsyncBaud")->setText(QStringLiteral("10"));
    QTest::mouseClick(child<QPushButton>("cbStart"), Qt::LeftButton);
    EXPECT_EQ(messages,
              (std::vector<std::string>{
                  "\"Baud Rate\" must be a decimal number from 176 to 24000000, not \"10\"."}));
    EXPECT_EQ(window->monitorWindow(), nullptr);
    EXPECT_TRUE(plugins[1].calls.empty());
}

// The output file is checked before the monitoring window opens: the set-up
// window stays as it was, and nothing starts or ticks.
TEST_F(Windows, OutputFileThatCannotBeCreatedStartsNothing) {
    // The folder does not exist, so the check before start refuses: the set-up window stays
    // visible on tab 3, the typed name is kept and the plug-in is never called.
    window->show();
    window->load();
    selectTab(3);
    const std::string file = (home / "no-such-folder" / "capture.csv").string();
    child<QLineEdit>("tbFilename")->setText(QString::fromStdString(file));
    QTest::mouseClick(child<QPushButton>("cbStart"), Qt::LeftButton);
    EXPECT_EQ(window->monitorWindow(), nullptr);
    EXPECT_EQ(
        messages,
        (std::vector<std::string>{"The output file " + file + " cannot be written: the folder " +
                                  (home / "no-such-folder").string() + " does not exist."}));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(tabs()->currentIndex(), 3);
    EXPECT_EQ(window->fileName(), file);
    EXPECT_TRUE(plugins[3].calls.empty());
}

// When the plug-in cannot open the file after all (it went away between the
// check and the start), the monitoring window says so and "Stop and View"
// opens nothing.
TEST_F(Windows, OutputFileLostAfterTheCheckStartsNothing) {
    MonitorWindow* monitor = nullptr;
    // 0 makes the fake's open fail although the check before start passed.
    plugins[3].openResult = 0;
    monitor = goOnTab(3);
    ASSERT_NE(monitor, nullptr);
    // The monitoring window still opens, but it is not running and has shown exactly one message.
    EXPECT_FALSE(monitor->monitor().running());
    ASSERT_EQ(messages.size(), 1u);
    QTest::mouseClick(monitor->findChild<QPushButton*>("cbView"), Qt::LeftButton);
    EXPECT_TRUE(opened.empty());
    const std::string file = (home / "Veltra" / "capture.csv").string();
    EXPECT_EQ(messages.back(),
              "The extraction did not start, so nothing was saved in " + file + ".");
}

// One row of the replace question table; asked and opens are the expected outcomes.
struct ReplaceCase {
    const char* name;
    const char* earlier;  // what the file holds before "Go"; nullptr: no file
    bool answer;
    bool asked;
    bool opens;
};

// An earlier capture is replaced only when the user says so.
TEST_F(Windows, GoAsksBeforeReplacingAnEarlierCapture) {
    // An absent or empty file is replaced without a question; a non-empty one is asked about, and
    // the answer decides whether the monitoring window opens.
    const ReplaceCase cases[] = {
        {"NoFile", nullptr, false, false, true},
        {"EmptyFile", "", false, false, true},
        {"EarlierCaptureKept", "0.000001,[S],A0,Write,[P],\r\n", false, true, false},
        {"EarlierCaptureReplaced", "0.000001,[S],A0,Write,[P],\r\n", true, true, true},
    };
    for (const ReplaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        window->show();
        window->load();
        const std::filesystem::path file = home / "Veltra" / "capture.csv";
        // Each case starts from its own file content, not from what the previous case left.
        std::filesystem::remove(file);
        if (c.earlier) std::ofstream(file, std::ios::binary) << c.earlier;
        questions.clear();
        plugins[3].calls.clear();
        answer = c.answer;
        selectTab(3);
        QTest::mouseClick(child<QPushButton>("cbStart"), Qt::LeftButton);
        EXPECT_EQ(questions,
                  c.asked ? std::vector<std::string>{file.string() + " holds an earlier capture. "
                                                                     "Replace it?"}
                          : std::vector<std::string>{});
        MonitorWindow* monitor = window->monitorWindow();
        EXPECT_EQ(monitor != nullptr, c.opens);
        if (monitor) {
            monitor->close();
            // The monitoring window is released before the next case shows and loads the window
            // again.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        } else {
            EXPECT_TRUE(plugins[3].calls.empty());
            EXPECT_TRUE(window->isVisible());
            // When refused, the earlier capture must still be there byte for byte.
            std::ifstream in(file, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.earlier);
        }
    }
    // No case, refused or not, gives a message.
    EXPECT_TRUE(messages.empty());
}

// The Save As dialog opens at the name in the box; Cancel changes nothing;
// a file chosen in it is not asked about again at "Go" (the dialog asked).
TEST_F(Windows, SaveAsOpensAtTheBoxAndCancelChangesNothing) {
    // On Setup (9) the box holds the proposed name, so the first Save As opens there; a picked
    // file replaces the box, and Cancel (empty choice) keeps the typed name, while the dialog
    // still records where it opened.
    window->show();
    window->load();
    selectTab(9);
    auto* box = child<QLineEdit>("tbFilename");
    const std::string chosen = (home / "Veltra" / "bus.txt").string();
    std::ofstream(chosen) << "earlier";
    saveAsChoice = QString::fromStdString(chosen);
    QTest::mouseClick(child<QPushButton>("cbSetFilename"), Qt::LeftButton);
    EXPECT_EQ(box->text().toStdString(), chosen);
    const std::string typed = (home / "typed.csv").string();
    box->setText(QString::fromStdString(typed));
    saveAsChoice.clear();
    QTest::mouseClick(child<QPushButton>("cbSetFilename"), Qt::LeftButton);
    EXPECT_EQ(box->text().toStdString(), typed);
    EXPECT_EQ(saveAsStarts,
              (std::vector<std::string>{(home / "Veltra" / "capture.csv").string(), typed}));

    // bus.txt holds text, so "Go" would normally ask; after picking it in Save As no question is
    // asked even with answer false, and the window opens.
    saveAsChoice = QString::fromStdString(chosen);
    QTest::mouseClick(child<QPushButton>("cbSetFilename"), Qt::LeftButton);
    selectTab(3);
    answer = false;
    QTest::mouseClick(child<QPushButton>("cbStart"), Qt::LeftButton);
    EXPECT_TRUE(questions.empty());
    ASSERT_NE(window->monitorWindow(), nullptr);
    window->monitorWindow()->close();
}

// Enter presses the focused button, and "Go" from elsewhere in the set-up
// window; in the monitoring window Esc cancels and Enter stops and views.
TEST_F(Windows, EnterAndEscActAsInADialog) {
    window->show();
    window->load();
    selectTab(3);
    // Return on "Go" starts tab 3; Esc in the monitoring window then runs the full open, start,
    // stop, close sequence and opens nothing.
    QTest::keyClick(child<QPushButton>("cbStart"), Qt::Key_Return);
    MonitorWindow* monitor = window->monitorWindow();
    ASSERT_NE(monitor, nullptr);
    QTest::keyClick(monitor, Qt::Key_Escape);
    EXPECT_EQ(plugins[3].calls,
              (std::vector<std::string>{"open " + window->fileName(), "start", "stop", "close"}));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(opened.empty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(window->monitorWindow(), nullptr);

    selectTab(1);
    // Enter in a text box triggers "Go", the set-up window's default button.
    QTest::keyClick(child<QLineEdit>("tbAsyncBaud"), Qt::Key_Enter);
    monitor = window->monitorWindow();
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(plugins.lastTab, 1);
    // Return in the monitoring window is Stop and View: the file is opened and the plug-in closed.
    QTest::keyClick(monitor, Qt::Key_Return);
    EXPECT_EQ(opened, (std::vector<std::string>{"file " + window->fileName()}));
    EXPECT_EQ(plugins[1].calls.back(), "close");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // A focused button other than the default takes Enter itself.
    answer = true;
    QTest::mouseClick(child<QPushButton>("cbStart"), Qt::LeftButton);
    monitor = window->monitorWindow();
    ASSERT_NE(monitor, nullptr);
    // Return on the focused cancel button cancels, so no second file is opened.
    QTest::keyClick(monitor->findChild<QPushButton*>("cbSave"), Qt::Key_Return);
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_TRUE(window->isVisible());
}

// The opener is still asked; when it fails, a message gives the file's path instead.
TEST_F(Windows, StopAndViewTellsWhereTheFileIsWhenTheDesktopCannotOpenIt) {
    MonitorWindow* monitor = goOnTab(3);
    ASSERT_NE(monitor, nullptr);
    openerWorks = false;
    QTest::mouseClick(monitor->findChild<QPushButton*>("cbView"), Qt::LeftButton);
    const std::string file = (home / "Veltra" / "capture.csv").string();
    EXPECT_EQ(opened, (std::vector<std::string>{"file " + file}));
    EXPECT_EQ(messages,
              (std::vector<std::string>{"The desktop could not open the capture. It is saved in " +
                                        file + "."}));
}

// A full disk: told at once by the poll that finds it (during the run) or by
// "Stop and View" (found by the close), which does not claim the capture was
// saved; it opens what the file holds.
class FullDisk : public Windows, public ::testing::WithParamInterface<bool> {};

// ENOSPC with 65536 bytes held makes the fake report a full disk; when the poll reports it during
// the run, Stop and View must not add a second message, and at the close it gives the same single
// message; either way the file is opened.
TEST_P(FullDisk, IsToldAndStopAndViewClaimsNoSuccess) {
    const bool duringTheRun = GetParam();
    MonitorWindow* monitor = goOnTab(3);
    ASSERT_NE(monitor, nullptr);
    const std::string file = (home / "Veltra" / "capture.csv").string();
    const std::string told = "The disk is full: " + file + " holds the first 65536 bytes.";
    plugins[3].fileErrno = ENOSPC;
    plugins[3].fileHeld = 65536;
    if (duringTheRun) {
        monitor->poll();
        EXPECT_EQ(messages, (std::vector<std::string>{told}));
    }
    QTest::mouseClick(monitor->findChild<QPushButton*>("cbView"), Qt::LeftButton);
    EXPECT_EQ(messages, (std::vector<std::string>{told}));
    EXPECT_EQ(opened, (std::vector<std::string>{"file " + file}));
}

// The instances are named by where the full disk is found: DuringTheRun for true, AtTheClose for
// false.
INSTANTIATE_TEST_SUITE_P(Found, FullDisk, ::testing::Values(true, false), [](const auto& param) {
    return std::string(param.param ? "DuringTheRun" : "AtTheClose");
});

// A start result of 0 shows "Extraction Failed" and keeps the monitoring window open; Restart with
// 1 then runs and resets the clock label and the byte count.
TEST_F(Windows, FailedStartKeepsTheWindowAndRestartTriesAgain) {
    window->show();
    window->load();
    selectTab(3);
    plugins[3].startResult = 0;
    QTest::mouseClick(child<QPushButton>("cbStart"), Qt::LeftButton);
    MonitorWindow* monitor = window->monitorWindow();
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(messages, (std::vector<std::string>{"Extraction Failed"}));
    EXPECT_TRUE(monitor->isVisible());
    plugins[3].startResult = 1;
    QTest::mouseClick(monitor->findChild<QPushButton*>("cbRestart"), Qt::LeftButton);
    EXPECT_TRUE(monitor->monitor().running());
    EXPECT_EQ(monitor->findChild<QLabel*>("Label1")->text(), "00:00:00");
    EXPECT_EQ(monitor->findChild<QLabel*>("lbBytes")->text(), "0");
    monitor->close();
}

}  // namespace
}  // namespace veltra::frontend
