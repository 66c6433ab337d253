/*
 * Draws the set-up window's pictures with QPainter and gives both windows their shared look.
 * wireColor and wireY are the shared helpers: the pod's legend labels, its painted wire stubs and
 * the set-up window's wiring bars all take their colours and heights from them, which is what
 * makes the bars line up with the pod. The frame, background and centring helpers are applied to a
 * window after its widgets are built.
 */
#include "ui/pictures.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace veltra::frontend {

namespace {

constexpr int kPodWidth = 190;
constexpr int kPodHeight = 170;

}  // namespace

// Any index outside 0 to 4 falls to black, the last entry; for example wire 7 and wire -1 both
// give black.
QColor wireColor(int wire) {
    static const QColor colors[] = {QColor(0x9b, 0x00, 0x00), QColor(0xf2, 0xd2, 0x00),
                                    QColor(0x00, 0xa0, 0x3c), QColor(0x1e, 0x50, 0xdc),
                                    QColor(0x00, 0x00, 0x00)};
    return colors[wire < 0 || wire > 4 ? 4 : wire];
}

void makeLinkLike(QWidget* picture) {
    picture->setCursor(Qt::PointingHandCursor);
    picture->setToolTip(QStringLiteral("Click here to go to the Veltra web site"));
}

// Wire 0 sits at y 22 and each next wire 30 pixels lower, so wire 4 lands at 142, inside the pod's
// 170-pixel height.
int PodPicture::wireY(int wire) {
    return 22 + wire * 30;
}

PodPicture::PodPicture(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Picture1"));
    setFixedSize(kPodWidth, kPodHeight);
    makeLinkLike(this);
    // The legend, top to bottom in wire order; lSignal(5) is the black one.
    static const char* const legend[] = {"CLOCK", "DATA1", "DATA2", "SELECT", "GROUND"};
    // Gives wires 0 to 4 the names lSignal9 down to lSignal5, leaving lSignal0 to lSignal4 to the
    // set-up window's own signal labels.
    static const int objectIndex[] = {9, 8, 7, 6, 5};
    for (int wire = 0; wire < 5; ++wire) {
        auto* label = new QLabel(QString::fromLatin1(legend[wire]), this);
        label->setObjectName(QStringLiteral("lSignal%1").arg(objectIndex[wire]));
        QFont f = label->font();
        f.setBold(true);
        label->setFont(f);
        label->setAlignment(Qt::AlignCenter);
        const QColor bg = wireColor(wire);
        // Only the yellow wire gets black text; every other colour gets white.
        const bool darkText = wire == 1;
        label->setStyleSheet(
            QStringLiteral("background-color: %1; color: %2;")
                .arg(bg.name(), darkText ? QStringLiteral("black") : QStringLiteral("white")));
        // An 18-pixel label starting at wireY - 9 is centred on its wire, and it sits between the
        // painted stubs (x 0 to 44) and the case (from x 112).
        label->setGeometry(44, wireY(wire) - 9, 64, 18);
    }
}

void PodPicture::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Wire stubs from the left edge into the pod.
    for (int wire = 0; wire < 5; ++wire) {
        p.setPen(Qt::NoPen);
        p.setBrush(wireColor(wire));
        p.drawRect(0, wireY(wire) - 3, 44, 6);
    }
    // The pod's case: a dark grey box with a lighter label panel.
    p.setPen(QPen(QColor(0x30, 0x30, 0x30), 2));
    p.setBrush(QColor(0x4a, 0x4a, 0x52));
    // kPodHeight - 12 leaves a 6-pixel margin above and below the case.
    p.drawRoundedRect(QRectF(112, 6, 72, kPodHeight - 12), 8, 8);
    p.setBrush(QColor(0xd8, 0xdc, 0xe0));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(120, 16, 56, 40), 4, 4);
    p.setPen(QColor(0x20, 0x20, 0x40));
    QFont f = font();
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRectF(120, 16, 56, 40), Qt::AlignCenter, QStringLiteral("Veltra"));
    // Status LED and the USB socket.
    p.setBrush(QColor(0x30, 0xe0, 0x30));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(134, 72), 4, 4);
    p.setBrush(QColor(0xa0, 0xa0, 0xa8));
    p.drawRect(QRectF(138, kPodHeight - 30, 22, 10));
}

void PodPicture::mouseReleaseEvent(QMouseEvent* event) {
    // Only a left-button release still inside the picture counts, so pressing and then dragging
    // off the picture cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

ChipPicture::ChipPicture(int variant, QWidget* parent) : QWidget(parent), variant_(variant) {
    setFixedSize(34, 24);
    makeLinkLike(this);
}

void ChipPicture::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A small IC: pins on both long sides, body tinted by variant.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x90, 0x90, 0x90));
    for (int i = 0; i < 4; ++i) {
        p.drawRect(6 + i * 6, 1, 3, 4);
        p.drawRect(6 + i * 6, 19, 3, 4);
    }
    // darker(160) deepens each wire colour; darker(100) leaves the black variant unchanged.
    p.setBrush(wireColor(variant_ % 5).darker(variant_ % 5 == 4 ? 100 : 160));
    p.drawRoundedRect(QRectF(3, 5, 28, 14), 2, 2);
    p.setBrush(QColor(0xff, 0xff, 0xff, 0x90));
    p.drawEllipse(QPointF(8, 9), 1.6, 1.6);
}

// A very light cyan behind both windows.
void paintWindowBackground(QWidget* window) {
    QPalette pal = window->palette();
    pal.setColor(QPalette::Window, QColor(0xE8, 0xFF, 0xFF));
    window->setPalette(pal);
    // Without auto-fill, the palette's Window colour is not painted behind the widget.
    window->setAutoFillBackground(true);
}

void fixWindowFrame(QWidget* window, bool minimizeBox) {
    // CustomizeWindowHint drops the default title-bar buttons and keeps only the hints listed, so
    // no maximize box appears.
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;
    if (minimizeBox) flags |= Qt::WindowMinimizeButtonHint;
    window->setWindowFlags(flags);
    window->setWindowTitle(QStringLiteral("Veltra"));
    paintWindowBackground(window);
}

void centreOnScreen(QWidget* window) {
    // adjustSize runs first, so rect() holds the laid-out size that the centring subtracts.
    window->adjustSize();
    // When the window has no screen, it stays where it is.
    if (QScreen* screen = window->screen()) {
        const QRect area = screen->availableGeometry();
        window->move(area.center() - window->rect().center());
    }
}

}  // namespace veltra::frontend
