#include "ui/message.h"

#include <cstdlib>

#include <QMessageBox>

namespace veltra::frontend {

void showMessage(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Veltra"), text, QMessageBox::Ok, parent);
    box.exec();
}

void fatalMissing(const std::string& text) {
    showMessage(nullptr, QString::fromStdString(text) + QStringLiteral("\nVeltra ends."));
    std::exit(1);
}

}  // namespace veltra::frontend
