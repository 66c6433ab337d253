// The program's message boxes: warning icon, one OK button, title "Veltra".
#pragma once

#include <functional>
#include <string>

#include <QString>

class QWidget;

namespace veltra::frontend {

// How a window shows a message; tests put a recorder in its place.
using MessageFn = std::function<void(QWidget* parent, const QString& text)>;

void showMessage(QWidget* parent, const QString& text);

// A missing library or function: the message, then the program ends.
[[noreturn]] void fatalMissing(const std::string& text);

}  // namespace veltra::frontend
