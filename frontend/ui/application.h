// The program's QApplication, made only where Qt finds a display to show the
// windows on.
#pragma once

#include <QApplication>
#include <memory>

namespace veltra::frontend {

// Makes the QApplication. Without a display Qt would end the process with
// abort (a core dump) after several lines of its own; instead the program
// says in one line on standard error that no display was found and exits with
// status 1. Qt's other messages while it starts are shown as Qt shows them.
// argc must outlive the application.
std::unique_ptr<QApplication> makeApplication(int& argc, char** argv);

}  // namespace veltra::frontend
