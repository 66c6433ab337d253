// Form1, the set-up window: the bus tabs with their options, the wiring
// picture, the output file and "Go".
#pragma once

#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "logic/demo_pod.h"
#include "logic/monitor.h"
#include "logic/plugin_binding.h"
#include "logic/setup_logic.h"
#include "ui/message.h"

class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace veltra::frontend {

class MonitorWindow;

// Opens a file or a web address with the desktop's default program; false
// when the desktop could not.
using OpenerFn = std::function<bool(const QString& fileOrUrl, bool isUrl)>;
bool openWithDesktop(const QString& fileOrUrl, bool isUrl);

// The Save As dialog, opened at start (a path: its folder, and its name
// proposed); returns the chosen path, or an empty text for Cancel. The
// dialog asks its own question before it chooses a file that exists.
using SaveAsFn = std::function<QString(QWidget* parent, const QString& start)>;
QString chooseSaveFile(QWidget* parent, const QString& start);

class SetupWindow : public QWidget, public SetupView {
    Q_OBJECT
  public:
    SetupWindow(ExtractorSource& plugins, PodEnumerator enumerate, std::string dataHome,
                MessageFn message = showMessage, OpenerFn opener = openWithDesktop,
                NoticeFn notice = showNotice, AskFn ask = askQuestion,
                SaveAsFn saveAs = chooseSaveFile, QWidget* parent = nullptr);
    ~SetupWindow() override;

    // The load steps: first tab, pods counted, output file proposed.
    void load();
    // After the load on a simulated pod: the tab of its stimulus, and what
    // is wrong with the setting, if anything.
    void showDemo(const DemoPod& demo);

    // SetupView: what the monitoring window reads.
    int selectedTab() const override;
    std::vector<FrameState> frames(int tab) const override;
    std::string fileName() const override;

    // The monitoring window while it is open, else nullptr.
    MonitorWindow* monitorWindow() const;

  public slots:
    // On the "Setup" tab, starts the bus of the bus tab chosen last.
    void go();

  protected:
    // Enter presses "Go" (a focused button takes Enter itself).
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void buildTabs(QTabWidget* tabs);
    QWidget* buildBusPage(int tab);
    QWidget* buildSetupPage();
    QWidget* buildWiring();
    // What the load steps show: the first tab, their message, the proposed file.
    void showLoaded(const SetupLogic::LoadResult& r);
    void showTab(int tab);
    void serialAlignBySignal(bool bySignal);
    void setFilename();

    ExtractorSource& plugins_;
    PodEnumerator enumerate_;
    SetupLogic logic_;
    MessageFn message_;
    OpenerFn opener_;
    NoticeFn notice_;
    AskFn ask_;
    SaveAsFn saveAs_;

    QTabWidget* tabs_ = nullptr;
    QPushButton* start_ = nullptr;
    int lastBusTab_ = 0;
    // Per bus tab, per frame: its buttons (a group) or its text box.
    std::array<std::vector<std::vector<QRadioButton*>>, kBusTabCount> buttons_;
    std::array<std::vector<QLineEdit*>, kBusTabCount> texts_;
    QGroupBox* alignEdge_ = nullptr;
    QGroupBox* alignValue_ = nullptr;
    QLineEdit* filename_ = nullptr;
    QLabel* busType_ = nullptr;
    std::array<QLabel*, 5> signalLabels_{};
    std::array<QFrame*, 5> bars_{};
    QPointer<MonitorWindow> monitor_;
};

}  // namespace veltra::frontend
