// Form2, the monitoring window: elapsed time, bytes extracted, the first
// decoded text, and "Cancel", "Stop and View", "Restart".
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "logic/monitor.h"
#include "ui/message.h"
#include "ui/setup_window.h"

class QLabel;
class QPlainTextEdit;

namespace veltra::frontend {

class MonitorWindow : public QWidget {
    Q_OBJECT
  public:
    // setupWindow: shown again when this window closes. The window deletes
    // itself when closed.
    MonitorWindow(ExtractorSource& plugins, const SetupView& setup, PodEnumerator enumerate,
                  QWidget* setupWindow, MessageFn message, OpenerFn opener,
                  NoticeFn notice = showNotice);
    ~MonitorWindow() override;

    // The load: pods counted, timer on, clock and count at zero, extraction
    // started.
    void load();

    const Monitor& monitor() const { return monitor_; }
    QTimer& timer() { return timer_; }

  public slots:
    void poll();
    void cancel();
    void stopAndView();
    void restart();

  protected:
    void closeEvent(QCloseEvent* event) override;
    // Esc is "Cancel"; Enter presses "Stop and View", the default button (a
    // focused button takes Enter itself).
    void keyPressEvent(QKeyEvent* event) override;

  private:
    // After a start: the text box anew, the count, and the start's message.
    void showStarted(const std::string& message);
    void say(const std::string& text);
    // A report of the poll, shown beside the window; false while the last
    // one is still open.
    bool notify(const std::string& text);
    void showCount();

    Monitor monitor_;
    QWidget* setupWindow_;
    MessageFn message_;
    OpenerFn opener_;
    NoticeFn notice_;
    QPointer<QWidget> noticeBox_;
    const SetupView& setup_;
    QTimer timer_;
    bool inMessage_ = false;
    QLabel* elapsed_ = nullptr;
    QLabel* bytes_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
};

}  // namespace veltra::frontend
