// The program's message boxes: warning icon, one OK button, title "Veltra".
#pragma once

#include <QString>
#include <functional>
#include <string>

class QWidget;

namespace veltra::frontend {

// How a window shows a message; tests put a recorder in its place.
using MessageFn = std::function<void(QWidget* parent, const QString& text)>;
void showMessage(QWidget* parent, const QString& text);

// A question with "Yes" and "No" ("No" is the default); true for "Yes".
using AskFn = std::function<bool(QWidget* parent, const QString& question)>;
bool askQuestion(QWidget* parent, const QString& question);

// How the monitoring window shows what its poll finds: a box that does not
// block, so the window goes on polling and its buttons stay usable while the
// box is open. Returns the box while it is open (it deletes itself when
// closed), or nullptr when nothing stays open.
using NoticeFn = std::function<QWidget*(QWidget* parent, const QString& text)>;
QWidget* showNotice(QWidget* parent, const QString& text);

// A missing library or function: the message, then the program ends. Calls
// that come in while the message is shown (from timers that run in its event
// loop) return at once, so the report is shown once.
void fatalMissing(const std::string& text);

}  // namespace veltra::frontend
