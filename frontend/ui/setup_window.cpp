/*
 * Builds the set-up window from the bus-tab tables and hands the user's choices to SetupLogic,
 * which decides what each step shows. The constructor lays out the tabs, headings, wiring picture
 * and Go, and load() then shows the first tab, the load message and the proposed file. The window
 * acts as the SetupView of the monitoring window: frames() reads the widgets kept per tab and
 * frame in buttons_ and texts_. go() selects the chosen tab, hides this window and opens a
 * MonitorWindow, which it tracks through monitor_.
 */
#include "ui/setup_window.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "logic/output_file.h"
#include "ui/monitor_window.h"
#include "ui/pictures.h"

namespace veltra::frontend {

namespace {

QString text(const char* s) {
    return QString::fromLatin1(s);
}

constexpr const char* kWireNames[5] = {"RedWire", "YellowWire", "GreenWire", "BlueWire",
                                       "BlackWire"};

}  // namespace

bool openWithDesktop(const QString& fileOrUrl, bool isUrl) {
    // A local path goes through fromLocalFile so it is not parsed as a web address; characters
    // such as spaces or '#' stay part of the path.
    return QDesktopServices::openUrl(isUrl ? QUrl(fileOrUrl) : QUrl::fromLocalFile(fileOrUrl));
}

QString chooseSaveFile(QWidget* parent, const QString& start) {
    return QFileDialog::getSaveFileName(parent, QString(), start);
}

SetupWindow::SetupWindow(ExtractorSource& plugins, PodEnumerator enumerate, std::string dataHome,
                         MessageFn message, OpenerFn opener, NoticeFn notice, AskFn ask,
                         SaveAsFn saveAs, QWidget* parent)
    : QWidget(parent),
      plugins_(plugins),
      enumerate_(enumerate),
      logic_(std::move(enumerate), std::move(dataHome)),
      message_(std::move(message)),
      opener_(std::move(opener)),
      notice_(std::move(notice)),
      ask_(std::move(ask)),
      saveAs_(std::move(saveAs)) {
    setObjectName(QStringLiteral("Form1"));
    fixWindowFrame(this, true);

    auto* layout = new QVBoxLayout(this);
    // SetFixedSize pins the window to its layout's size hint, so the window cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto* top = new QHBoxLayout;
    auto* label1 = new QLabel(QStringLiteral("1 - Choose Your Bus Type Here"), this);
    label1->setObjectName(QStringLiteral("Label1"));
    QFont heading = label1->font();
    heading.setBold(true);
    label1->setFont(heading);
    top->addWidget(label1);
    top->addStretch();
    // Adds five chips, variants 0 to 4, one per wire colour.
    for (int i = 0; i < 5; ++i) top->addWidget(new ChipPicture(i, this));
    layout->addLayout(top);

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("SSTab1"));
    buildTabs(tabs_);
    layout->addWidget(tabs_);
    // Connected only after buildTabs, because adding the first tab to an empty QTabWidget emits
    // currentChanged, and showTab would then reach wiring labels that buildWiring has not made
    // yet.
    connect(tabs_, &QTabWidget::currentChanged, this, &SetupWindow::showTab);

    auto* label6 = new QLabel(QStringLiteral("2 - Choose any options above"), this);
    label6->setObjectName(QStringLiteral("Label6"));
    label6->setFont(heading);
    layout->addWidget(label6);
    auto* label4 = new QLabel(QStringLiteral("3 - Connect the Bus signals like this:"), this);
    label4->setObjectName(QStringLiteral("Label4"));
    label4->setFont(heading);
    layout->addWidget(label4);
    layout->addWidget(buildWiring());

    auto* bottom = new QHBoxLayout;
    auto* label12 = new QLabel(QStringLiteral("4 - Press Go to start monitoring traffic"), this);
    label12->setObjectName(QStringLiteral("Label12"));
    label12->setFont(heading);
    bottom->addWidget(label12);
    bottom->addStretch();
    start_ = new QPushButton(QStringLiteral("Go"), this);
    start_->setObjectName(QStringLiteral("cbStart"));
    start_->setMinimumWidth(90);
    // Enter presses the focused button, and "Go" from anywhere else.
    start_->setAutoDefault(true);
    start_->setDefault(true);
    connect(start_, &QPushButton::clicked, this, &SetupWindow::go);
    bottom->addWidget(start_);
    layout->addLayout(bottom);
}

SetupWindow::~SetupWindow() {
    // monitor_ is a QPointer and becomes null once the monitoring window has deleted itself, so
    // only a window that is still open is deleted here.
    if (monitor_) delete monitor_.data();
}

void SetupWindow::buildTabs(QTabWidget* tabs) {
    // The bus tabs take indexes 0 to kBusTabCount - 1 and the Setup tab comes after them, so
    // showTab and frames treat any index past the bus tabs as not a bus.
    for (int tab = 0; tab < kBusTabCount; ++tab) {
        tabs->addTab(buildBusPage(tab), text(busTabs()[static_cast<std::size_t>(tab)].caption));
    }
    tabs->addTab(buildSetupPage(), QStringLiteral("Setup"));
}

QWidget* SetupWindow::buildBusPage(int tab) {
    const BusTab& bus = busTabs()[static_cast<std::size_t>(tab)];
    auto* page = new QWidget;
    auto* grid = new QHBoxLayout(page);
    if (bus.note) {
        auto* note = new QLabel(text(bus.note), page);
        note->setObjectName(text(bus.noteName));
        grid->addWidget(note);
    }
    for (const OptionFrame& frame : bus.frames) {
        auto* box = new QGroupBox(text(frame.caption), page);
        // A frame with an empty name leaves its box without an object name.
        if (frame.name[0]) box->setObjectName(text(frame.name));
        auto* col = new QVBoxLayout(box);
        std::vector<QRadioButton*> group;
        QLineEdit* edit = nullptr;
        if (frame.isText()) {
            edit = new QLineEdit(text(frame.textDefault), box);
            edit->setObjectName(text(frame.textName));
            edit->setMaximumWidth(110);
            col->addWidget(edit);
        } else {
            // Each frame's buttons exclude each other (the box is their parent).
            for (const OptionButton& b : frame.buttons) {
                auto* radio = new QRadioButton(text(b.caption), box);
                radio->setObjectName(text(b.name));
                col->addWidget(radio);
                group.push_back(radio);
            }
            // The first button starts checked, so every group has a selection for frames() to
            // read.
            group.front()->setChecked(true);
        }
        col->addStretch();
        // Each frame adds one entry to both buttons_ and texts_: an empty group with the text box,
        // or the button group with nullptr. This keeps the two lists parallel, so frames() can
        // index both by the same frame number.
        buttons_[static_cast<std::size_t>(tab)].push_back(std::move(group));
        texts_[static_cast<std::size_t>(tab)].push_back(edit);
        grid->addWidget(box);
        // The serial tab's alignment frames are kept by name so that serialAlignBySignal can
        // enable one and disable the other.
        if (tab == kSerialTab && frame.name == std::string_view("fAlignEdge")) alignEdge_ = box;
        if (tab == kSerialTab && frame.name == std::string_view("fAlignValue")) alignValue_ = box;
    }
    grid->addStretch();
    if (tab == kSerialTab) {
        auto* bySignal = page->findChild<QRadioButton*>(QStringLiteral("opSerialSignal"));
        auto* byValue = page->findChild<QRadioButton*>(QStringLiteral("opSerialValue"));
        // clicked fires on a user's click, not on setChecked, so the defaults set while building
        // do not run these.
        connect(bySignal, &QRadioButton::clicked, this, [this] { serialAlignBySignal(true); });
        connect(byValue, &QRadioButton::clicked, this, [this] { serialAlignBySignal(false); });
    }
    return page;
}

QWidget* SetupWindow::buildSetupPage() {
    auto* page = new QWidget;
    auto* col = new QVBoxLayout(page);
    auto* box = new QGroupBox(QStringLiteral("File where the captured data is saved "), page);
    auto* row = new QHBoxLayout(box);
    auto* set = new QPushButton(QStringLiteral("Set Filename"), box);
    set->setObjectName(QStringLiteral("cbSetFilename"));
    // With auto-default on, Enter presses this button while it has focus, instead of Go.
    set->setAutoDefault(true);
    connect(set, &QPushButton::clicked, this, &SetupWindow::setFilename);
    filename_ = new QLineEdit(box);
    filename_->setObjectName(QStringLiteral("tbFilename"));
    filename_->setMinimumWidth(380);
    row->addWidget(set);
    row->addWidget(filename_);
    col->addWidget(box);
    auto* label8 = new QLabel(
        QStringLiteral(
            "The extension on the filename will determine the file that is used to view the file "
            "data.  "
            "To associate a file extension with a different program, use your desktop's "
            "default-application settings to set the default application for that filename "
            "extension."),
        page);
    label8->setObjectName(QStringLiteral("Label8"));
    label8->setWordWrap(true);
    col->addWidget(label8);
    col->addStretch();
    return page;
}

QWidget* SetupWindow::buildWiring() {
    // Hardware box on the left, five bars across, the pod on the right.
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Wiring"));
    constexpr int kTop = 28;
    constexpr int kBarLeft = 150;
    constexpr int kBarWidth = 240;
    // 150 + 240 + 200 = 590 pixels wide, the last 200 for the pod; 28 + 175 = 203 pixels high, so
    // the 170-pixel pod fits below the 28-pixel title row.
    panel->setFixedSize(kBarLeft + kBarWidth + 200, kTop + 175);

    busType_ = new QLabel(panel);
    busType_->setObjectName(QStringLiteral("BusType"));
    QFont big = busType_->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.3);
    busType_->setFont(big);
    busType_->setAlignment(Qt::AlignCenter);
    busType_->setGeometry(kBarLeft, 0, kBarWidth, 24);

    // The black label is made first and lies 8 pixels right of and below the green one, so it
    // shows as the green box's shadow.
    auto* shadow = new QLabel(panel);
    shadow->setObjectName(QStringLiteral("Label11"));
    shadow->setStyleSheet(QStringLiteral("background-color: black;"));
    shadow->setGeometry(16, kTop + 16, 130, 150);
    auto* hardware = new QLabel(QStringLiteral("Your Hardware"), panel);
    hardware->setObjectName(QStringLiteral("Label10"));
    hardware->setAlignment(Qt::AlignCenter);
    hardware->setStyleSheet(
        QStringLiteral("background-color: #2e9e4f; color: white; font-weight: bold;"));
    hardware->setGeometry(8, kTop + 8, 130, 150);

    for (int wire = 0; wire < 5; ++wire) {
        // Uses the same wireY as the pod, shifted by kTop because the pod is placed at kTop, so
        // each bar meets its wire stub; wire 0 gives y 50.
        const int y = kTop + PodPicture::wireY(wire);
        auto* bar = new QFrame(panel);
        bar->setObjectName(text(kWireNames[wire]));
        bar->setAutoFillBackground(true);
        QPalette pal = bar->palette();
        pal.setColor(QPalette::Window, wireColor(wire));
        bar->setPalette(pal);
        // The bar starts at the hardware box's right edge (8 + 130 = 138) and ends at 390, where
        // the pod begins.
        bar->setGeometry(kBarLeft - 12, y - 3, kBarWidth + 12, 6);
        bars_[static_cast<std::size_t>(wire)] = bar;

        // Only the black wire's caption is fixed here; showTab writes the other four for each tab.
        auto* label = new QLabel(wire == 4 ? text(kGroundCaption) : QString(), panel);
        label->setObjectName(QStringLiteral("lSignal%1").arg(wire));
        // The 16-pixel label ends at y - 3, just above its 6-pixel bar.
        label->setGeometry(kBarLeft + 10, y - 19, 120, 16);
        signalLabels_[static_cast<std::size_t>(wire)] = label;
    }

    auto* pod = new PodPicture(panel);
    pod->move(kBarLeft + kBarWidth, kTop);
    connect(pod, &PodPicture::clicked, this, [this] { opener_(text(kWebPageUrl), true); });
    return panel;
}

void SetupWindow::load() {
    showLoaded(logic_.load());
}

void SetupWindow::showDemo(const DemoPod& demo) {
    if (demo.tab >= 0 && demo.tab < kBusTabCount) tabs_->setCurrentIndex(demo.tab);
    if (!demo.problem.empty()) message_(this, QString::fromStdString(demo.problem));
}

void SetupWindow::showLoaded(const SetupLogic::LoadResult& r) {
    // setCurrentIndex(0) emits no currentChanged when tab 0 is already current, so showTab is also
    // called directly.
    tabs_->setCurrentIndex(0);
    showTab(0);
    if (!r.message.empty()) message_(this, QString::fromStdString(r.message));
    // decodeName turns the local 8-bit bytes back into text, the reverse of the encodeName used by
    // fileName().
    filename_->setText(QFile::decodeName(QByteArray::fromStdString(r.fileName)));
}

void SetupWindow::showTab(int tab) {
    busType_->setText(text(busTypeOf(tab)));
    const auto wires = wiresOf(tab);
    // Each visit to the serial tab enables the edge frame and disables the value frame, whichever
    // alignment button is checked.
    if (tab == kSerialTab) serialAlignBySignal(true);
    // Wires 0 to 3 vary by bus; a null caption hides both the label and its bar.
    for (int wire = 0; wire < 4; ++wire) {
        const char* caption = wires[static_cast<std::size_t>(wire)];
        signalLabels_[static_cast<std::size_t>(wire)]->setText(
            text(caption ? caption : kNotConnected));
        signalLabels_[static_cast<std::size_t>(wire)]->setVisible(caption != nullptr);
        bars_[static_cast<std::size_t>(wire)]->setVisible(caption != nullptr);
    }
    // The ground wire shows on every bus tab and is hidden on the Setup tab. lastBusTab_ follows
    // only bus tabs, so Go on the Setup tab always has a bus to start.
    const bool bus = tab >= 0 && tab < kBusTabCount;
    signalLabels_[4]->setVisible(bus);
    bars_[4]->setVisible(bus);
    if (bus) lastBusTab_ = tab;
    start_->setToolTip(
        bus ? QString()
            : QStringLiteral("Starts the bus of the tab chosen last: %1")
                  .arg(text(busTabs()[static_cast<std::size_t>(lastBusTab_)].caption)));
}

void SetupWindow::serialAlignBySignal(bool bySignal) {
    alignValue_->setEnabled(!bySignal);
    alignEdge_->setEnabled(bySignal);
}

void SetupWindow::setFilename() {
    // The dialog opens at the name in the box; Cancel changes nothing.
    const QString chosen = saveAs_(this, filename_->text());
    // The chosen name is turned into local 8-bit bytes, as fileName() does, and only a name that
    // afterSaveAs returns is written back into the box.
    if (const auto name = logic_.afterSaveAs(QFile::encodeName(chosen).toStdString())) {
        filename_->setText(QFile::decodeName(QByteArray::fromStdString(*name)));
        filename_->setEnabled(true);
    }
}

void SetupWindow::go() {
    // "Go" on the "Setup" tab starts the bus of the tab chosen last.
    const int tab = selectedTab() == kSetupTab ? lastBusTab_ : selectedTab();
    const SetupLogic::GoResult r = logic_.go(tab, frames(tab), fileName());
    switch (r.action) {
        case SetupLogic::GoAction::Nothing:
            break;
        case SetupLogic::GoAction::Reloaded:
            showLoaded(r.reload);
            break;
        case SetupLogic::GoAction::NoFilename:
            message_(this, QString::fromLatin1(kNoFilename));
            break;
        case SetupLogic::GoAction::BadOption:
            message_(this, QString::fromStdString(r.message));
            break;
        case SetupLogic::GoAction::OpenMonitor: {
            // While a monitoring window is already open, this click does not open a second one.
            if (monitor_) break;
            // Asked and checked before the monitoring window opens: "No", or
            // a file that cannot be written, leaves this window as it was.
            const std::string path = fileName();
            if (logic_.mustAskBeforeReplacing(path) &&
                !ask_(this, QString::fromStdString(replaceQuestion(path)))) {
                break;
            }
            if (const std::string problem = outputFileStartProblem(path); !problem.empty()) {
                message_(this, QString::fromStdString(problem));
                break;
            }
            // The monitoring window reads the bus from the selected tab.
            tabs_->setCurrentIndex(tab);
            monitor_ =
                new MonitorWindow(plugins_, *this, enumerate_, this, message_, opener_, notice_);
            // This window is hidden while monitoring, and MonitorWindow is given it so that it can
            // show it again on closing.
            hide();
            centreOnScreen(monitor_);
            monitor_->show();
            monitor_->load();
            break;
        }
    }
}

void SetupWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // click() emits clicked only when the button is enabled, so Enter reaches go() exactly as
        // a press of Go would.
        start_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

MonitorWindow* SetupWindow::monitorWindow() const {
    return monitor_.data();
}

int SetupWindow::selectedTab() const {
    return tabs_->currentIndex();
}

std::vector<FrameState> SetupWindow::frames(int tab) const {
    std::vector<FrameState> out;
    // The Setup tab, and any other index outside the bus tabs, gives no frames.
    if (tab < 0 || tab >= kBusTabCount) return out;
    const auto& groups = buttons_[static_cast<std::size_t>(tab)];
    const auto& edits = texts_[static_cast<std::size_t>(tab)];
    for (std::size_t f = 0; f < groups.size(); ++f) {
        FrameState s;
        // texts_ holds a box only for text frames; a null entry means the frame is a button group.
        if (edits[f]) {
            s.text = edits[f]->text().toStdString();
        } else {
            for (std::size_t b = 0; b < groups[f].size(); ++b) {
                // The group is exclusive, so at most one button matches; if none is checked,
                // selected keeps FrameState's default.
                if (groups[f][b]->isChecked()) s.selected = static_cast<int>(b);
            }
        }
        out.push_back(std::move(s));
    }
    return out;
}

std::string SetupWindow::fileName() const {
    // encodeName gives the name in the local 8-bit encoding used for file paths.
    return QFile::encodeName(filename_->text()).toStdString();
}

}  // namespace veltra::frontend
