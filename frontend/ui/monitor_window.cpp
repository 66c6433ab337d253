/*
 * The monitoring window: a duration label, a file size label, a text area of decoded traffic and
 * three buttons, all fed by the Monitor object it owns. load starts a 50 ms timer whose ticks call
 * Monitor::tick and append what it returns. Cancel, Stop and View, and Restart map to the
 * monitor's stop and restart. Modal messages set a flag that makes ticks skip. On close, the
 * window deletes itself and shows the set-up window again.
 */
#include "ui/monitor_window.h"

#include <QCloseEvent>
#include <QFile>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "ui/pictures.h"

namespace veltra::frontend {

// The message, opener and notice functions are passed in rather than called directly, so other
// ways of showing can take their place.
MonitorWindow::MonitorWindow(ExtractorSource& plugins, const SetupView& setup,
                             PodEnumerator enumerate, QWidget* setupWindow, MessageFn message,
                             OpenerFn opener, NoticeFn notice)
    : QWidget(nullptr),
      monitor_(plugins, setup, std::move(enumerate)),
      setupWindow_(setupWindow),
      message_(std::move(message)),
      opener_(std::move(opener)),
      notice_(std::move(notice)),
      setup_(setup) {
    setObjectName(QStringLiteral("Form2"));
    // Every close, whether by button, key or title bar, destroys the window and so runs its
    // destructor.
    setAttribute(Qt::WA_DeleteOnClose);
    fixWindowFrame(this, false);

    auto* layout = new QVBoxLayout(this);
    // The window takes the size its contents ask for and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto* top = new QHBoxLayout;
    auto* duration = new QGroupBox(QStringLiteral("Duration"), this);
    auto* d = new QVBoxLayout(duration);
    elapsed_ = new QLabel(QStringLiteral("00:00:00"), duration);
    elapsed_->setObjectName(QStringLiteral("Label1"));
    elapsed_->setAlignment(Qt::AlignCenter);
    QFont big = elapsed_->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    elapsed_->setFont(big);
    d->addWidget(elapsed_);
    top->addWidget(duration);

    auto* size = new QGroupBox(QStringLiteral("Output Filesize"), this);
    auto* s = new QVBoxLayout(size);
    bytes_ = new QLabel(QStringLiteral("0"), size);
    bytes_->setObjectName(QStringLiteral("lbBytes"));
    bytes_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    bytes_->setFont(big);
    s->addWidget(bytes_);
    top->addWidget(size);
    layout->addLayout(top);

    text_ = new QPlainTextEdit(this);
    text_->setObjectName(QStringLiteral("RTB1"));
    text_->setReadOnly(true);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setStyleHint(QFont::Monospace);
    fixed.setPointSizeF(8.25);
    fixed.setWeight(QFont::Normal);
    text_->setFont(fixed);
    // The traffic area is fixed at 520 by 260 pixels.
    text_->setFixedSize(520, 260);
    layout->addWidget(text_);

    auto* buttons = new QHBoxLayout;
    auto* cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("cbSave"));
    auto* viewButton = new QPushButton(QStringLiteral("Stop and View"), this);
    viewButton->setObjectName(QStringLiteral("cbView"));
    auto* restartButton = new QPushButton(QStringLiteral("Restart"), this);
    restartButton->setObjectName(QStringLiteral("cbRestart"));
    for (QPushButton* b : {cancelButton, viewButton, restartButton}) b->setAutoDefault(true);
    // Stop and View is the default button; keyPressEvent also maps Return and Enter to it.
    viewButton->setDefault(true);
    buttons->addWidget(cancelButton);
    buttons->addStretch();
    buttons->addWidget(viewButton);
    buttons->addStretch();
    buttons->addWidget(restartButton);
    layout->addLayout(buttons);
    connect(cancelButton, &QPushButton::clicked, this, &MonitorWindow::cancel);
    connect(viewButton, &QPushButton::clicked, this, &MonitorWindow::stopAndView);
    connect(restartButton, &QPushButton::clicked, this, &MonitorWindow::restart);

    // The timer is only set up here; ticks begin when load starts it.
    timer_.setInterval(50);
    connect(&timer_, &QTimer::timeout, this, &MonitorWindow::poll);
}

MonitorWindow::~MonitorWindow() {
    timer_.stop();
    // Cancel reaches stopMonitoring three times: in cancel, in closeEvent and here.
    monitor_.stopMonitoring();
}

void MonitorWindow::load() {
    // Ticks cannot run until control reaches an event loop; a message from showStarted may open
    // one, and inMessage_ keeps the ticks out then.
    timer_.start();
    showStarted(monitor_.load(Monitor::Clock::now()));
}

void MonitorWindow::showStarted(const std::string& message) {
    // The whole text is replaced, each byte read as one Latin-1 character.
    text_->setPlainText(QString::fromLatin1(monitor_.text().data(),
                                            static_cast<qsizetype>(monitor_.text().size())));
    showCount();
    say(message);
}

// A message box runs its own event loop, in which the timer would go on
// firing; the ticks skip while one is open, so reports never pile up.
void MonitorWindow::say(const std::string& text) {
    // An empty message means nothing to say, and no box opens.
    if (text.empty()) return;
    inMessage_ = true;
    message_(this, QString::fromStdString(text));
    inMessage_ = false;
}

// The poll's reports do not block: the window goes on polling, and "Cancel"
// stays within reach while a report is open. One report is open at a time.
bool MonitorWindow::notify(const std::string& text) {
    // Returning false tells the monitor that its report was not shown, because an earlier one is
    // still open.
    if (noticeBox_) return false;
    noticeBox_ = notice_(this, QString::fromStdString(text));
    return true;
}

void MonitorWindow::showCount() {
    bytes_->setText(QString::fromStdString(monitor_.bytesText()));
}

void MonitorWindow::poll() {
    if (inMessage_) return;
    const Monitor::Tick t = monitor_.tick(Monitor::Clock::now(),
                                          [this](const std::string& text) { return notify(text); });
    elapsed_->setText(QString::fromStdString(t.elapsed));
    if (!t.appended.empty()) {
        // The cursor moves to the end first, so a click or selection in the text area does not
        // decide where new traffic lands.
        text_->moveCursor(QTextCursor::End);
        text_->insertPlainText(
            QString::fromLatin1(t.appended.data(), static_cast<qsizetype>(t.appended.size())));
    }
    // The size label changes only when the tick says the count moved.
    if (t.counted) showCount();
}

void MonitorWindow::cancel() {
    monitor_.stopMonitoring();
    close();
}

void MonitorWindow::stopAndView() {
    // Stopped first, so no tick runs while this method's messages are open.
    timer_.stop();
    monitor_.stopMonitoring();
    // Only a file that this run wrote is opened: after a failed start the
    // name may be that of an earlier capture.
    const std::string path = setup_.fileName();
    if (!monitor_.wroteFile()) {
        say(std::string(kNothingWritten) + path + ".");
    } else if (!monitor_.fileFailure().empty()) {
        // Not the whole capture was saved: said first (unless a poll said it
        // already), then what the file holds is opened.
        if (!monitor_.fileFailureReported()) say(monitor_.fileFailure());
        // The opener's result is not checked here, because the failure has already been said.
        opener_(QFile::decodeName(QByteArray::fromStdString(path)), false);
    } else if (!opener_(QFile::decodeName(QByteArray::fromStdString(path)), false)) {
        say(std::string(kNoViewer) + path + ".");
    }
    close();
}

void MonitorWindow::restart() {
    const std::string message = monitor_.restart(Monitor::Clock::now());
    // Reset at once, so the old duration is not shown until the next tick.
    elapsed_->setText(QStringLiteral("00:00:00"));
    showStarted(message);
}

void MonitorWindow::keyPressEvent(QKeyEvent* event) {
    // Escape and Enter act the same whichever button has the focus.
    if (event->key() == Qt::Key_Escape) {
        cancel();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        stopAndView();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MonitorWindow::closeEvent(QCloseEvent* event) {
    // Covers a close from the title bar, which does not go through cancel.
    monitor_.stopMonitoring();
    timer_.stop();
    // The set-up window first, so the program never sees no window open.
    if (setupWindow_) setupWindow_->show();
    event->accept();
}

}  // namespace veltra::frontend
