// The window of a drawn control (CDDButton, CDDText): a child of its dialog's window
// for input and focus that paints nothing, so the display window's picture, into which
// the dialog draws the control, shows through. It hands its mouse presses to the
// control; the control's shape, when it has one, is the widget's mask.
#pragma once

#include <QWidget>

#include <functional>

class DDControlWidget : public QWidget {
 public:
  explicit DDControlWidget(QWidget* parent);

  std::function<void()> onPress, onRelease, onDoubleClick;

 protected:
  void paintEvent(QPaintEvent*) override {}
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
};
