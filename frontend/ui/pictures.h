// The drawn pictures of the set-up window: the pod with its wire legend and
// the small decorative chips, each a set of simple shapes.
#pragma once

#include <QColor>
#include <QWidget>

namespace veltra::frontend {

// The colours of the pod's wires, in the order red, yellow, green, blue, black.
QColor wireColor(int wire);

// The look of both windows: title "Veltra", fixed size, no maximize box, a
// very light cyan background.
void paintWindowBackground(QWidget* window);
void fixWindowFrame(QWidget* window, bool minimizeBox);
void centreOnScreen(QWidget* window);

// Hand cursor and the web-site tool tip, as every picture of the window has.
void makeLinkLike(QWidget* picture);

// The pod with its five wires and the legend "GROUND", "SELECT", "DATA2",
// "DATA1", "CLOCK", each in bold on its wire's colour. A click asks for the
// web page.
class PodPicture : public QWidget {
    Q_OBJECT
  public:
    explicit PodPicture(QWidget* parent = nullptr);
    // The y position of each wire (red, yellow, green, blue, black) where it
    // enters the picture, so the bars beside it meet it.
    static int wireY(int wire);

  signals:
    void clicked();

  protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// A decorative chip; does nothing when clicked.
class ChipPicture : public QWidget {
    Q_OBJECT
  public:
    explicit ChipPicture(int variant, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    int variant_;
};

}  // namespace veltra::frontend
