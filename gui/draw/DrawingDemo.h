// A fixed window that shows the drawing layer's basics in one picture: a PixelImage drawn
// through its QImage view (straight alpha over a skin bitmap), text in each stand-in
// face, numbered bitmaps and skin-folder pictures. The GUI tool shows it and the picture
// tests compare it, offscreen and on an X display, with its reviewed picture.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include "runtime/PixelImage.h"

class DrawingDemo : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 400;
  static constexpr int kHeight = 240;

  /// `skinFolder`: the folder holding the skin pictures (display skin 2's are shown).
  explicit DrawingDemo(const QString& skinFolder, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  PixelImage m_swatch;
  QImage m_background;
  QImage m_button;
  QImage m_buttonDown;
  QImage m_icon;
  QImage m_trackButtons[4];
};
