#include "gui/draw/DrawingDemo.h"

#include <QPainter>

#include "gui/draw/Assets.h"
#include "gui/draw/GuiFonts.h"
#include "gui/draw/QtPixels.h"

DrawingDemo::DrawingDemo(const QString& skinFolder, QWidget* parent)
    : QWidget(parent), m_swatch(128, 48) {
  setObjectName(QStringLiteral("drawingDemo"));
  setWindowTitle(QStringLiteral("Drawing"));
  setFixedSize(kWidth, kHeight);
  // A ramp of colour with alpha falling to the right: straight, not premultiplied.
  for (int y = 0; y < m_swatch.Height(); ++y) {
    for (int x = 0; x < m_swatch.Width(); ++x) {
      const uint32_t alpha = 255 - x * 2;
      m_swatch.SetPixel(x, y, MakeArgb(alpha, 255 - y * 5, 64 + y * 3, x * 2));
    }
  }
  m_background = LoadNumberedBitmap(kSkinBitmapId);
  m_button = LoadNumberedBitmap(kButtonBitmapId);
  m_buttonDown = LoadNumberedBitmap(kButtonDownBitmapId);
  m_icon = LoadNumberedIcon(kMainIconId);
  const char* names[] = {"trackInfoArmOn2.bmp", "trackInfoSoloOn2.bmp", "trackInfoMuteOff2.bmp",
                         "trackInfoSelectedOnDn2.bmp"};
  for (int i = 0; i < 4; ++i) m_trackButtons[i] = QImage(skinFolder + QLatin1Char('/') + QLatin1String(names[i]));
}

void DrawingDemo::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!m_background.isNull()) {
    painter.drawTiledPixmap(rect(), QPixmap::fromImage(m_background));
  } else {
    painter.fillRect(rect(), QColor(58, 62, 70));
  }
  painter.drawImage(QPoint(12, 12), QImageView(m_swatch));
  painter.setPen(QColor(235, 235, 235));

  struct Line {
    const char* face;
    int pixels;
    int weight;
    const char* text;
  };
  const Line lines[] = {
      {"Tahoma", 11, 400, "Tahoma 8 pt: 0123456789 ABC abc"},
      {"Tahoma", 12, 600, "Tahoma 9 pt semibold: 01:00:00:00"},
      {"Arial", 16, 400, "Arial 16 px: Machine Rack"},
      {"MS Shell Dlg", 14, 400, "MS Shell Dlg 14 px: No Adr"},
      {"Futura Md BT", 13, 700, "Futura Md BT bold: READ ONLY"},
  };
  int y = 80;
  for (const Line& line : lines) {
    painter.setFont(MakeFont(line.face, line.pixels, line.weight));
    painter.drawText(QPoint(12, y), QString::fromLatin1(line.text));
    y += line.pixels + 8;
  }
  int x = 156;
  for (const QImage& button : m_trackButtons) {
    if (!button.isNull()) painter.drawImage(QPoint(x, 12), button);
    x += 24;
  }
  if (!m_button.isNull()) painter.drawImage(QPoint(156, 40), m_button);
  if (!m_buttonDown.isNull()) painter.drawImage(QPoint(236, 40), m_buttonDown);
  if (!m_icon.isNull()) painter.drawImage(QPoint(kWidth - 44, 12), m_icon);
  painter.setPen(QColor(11, 119, 175));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
