/*
 * Builds the program's warning boxes: a modal message, a modal Yes/No question, a non-modal notice
 * that frees itself, and the fatal report that ends the process.
 */
#include "ui/message.h"

#include <QMessageBox>
#include <cstdlib>

namespace veltra::frontend {

namespace {

QMessageBox* makeBox(QWidget* parent, const QString& text) {
    return new QMessageBox(QMessageBox::Warning, QStringLiteral("Veltra"), text, QMessageBox::Ok,
                           parent);
}

}  // namespace

void showMessage(QWidget* parent, const QString& text) {
    QMessageBox* box = makeBox(parent, text);
    // exec blocks in the box's own event loop, where timers still fire until it returns.
    box->exec();
    delete box;
}

bool askQuestion(QWidget* parent, const QString& question) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Veltra"), question,
                    QMessageBox::Yes | QMessageBox::No, parent);
    // With No as the default button, Enter answers No.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

QWidget* showNotice(QWidget* parent, const QString& text) {
    QMessageBox* box = makeBox(parent, text);
    box->setWindowModality(Qt::NonModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
    return box;
}

void fatalMissing(const std::string& text) {
    static bool reporting = false;
    // Set before the box opens, so a second report raised from within its event loop returns at
    // once.
    if (reporting) return;
    reporting = true;
    showMessage(nullptr, QString::fromStdString(text) + QStringLiteral("\nVeltra ends."));
    std::exit(1);
}

}  // namespace veltra::frontend
