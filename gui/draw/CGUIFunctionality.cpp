#include "gui/draw/CGUIFunctionality.h"

#include <QPainter>
#include <QWidget>

#include <algorithm>

#include "base/Log.h"
#include "gui/draw/Assets.h"
#include "gui/draw/BitmapFile.h"
#include "gui/draw/QtPixels.h"

QColor ColorFromRef(uint32_t colorRef) {
  return QColor(static_cast<int>(colorRef & 0xFF), static_cast<int>((colorRef >> 8) & 0xFF),
                static_cast<int>((colorRef >> 16) & 0xFF));
}

void CGUIFunctionality::ReleaseSkin() {
  m_skin = QImage();
  m_source = QRect();
  m_brush = QBrush();
}

bool CGUIFunctionality::OnInitDialog(QWidget* window, const QString& fileName, int resourceId, bool makeBrush,
                                     bool makeRegion) {
  ReleaseSkin();
  QImage bitmap = fileName.isEmpty() ? LoadNumberedBitmap(resourceId) : QImage(fileName);
  if (bitmap.isNull()) {
    const QString name = fileName.isEmpty() ? QString::number(resourceId) : fileName;
    LogMessage("failed to load bitmap %s", name.toUtf8().constData());
    return false;
  }
  const QSize client = window != nullptr ? window->size() : QSize();
  if (!client.isEmpty() && bitmap.size() != client) {
    bitmap = bitmap.scaled(client, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  m_skin = bitmap.convertToFormat(QImage::Format_RGB32);
  m_source = QRect(QPoint(0, 0), m_skin.size());
  if (makeRegion && window != nullptr) {
    QRegion region;
    if (RegionFromBitmap(region, m_skin, 0, 0, 0, client.width(), client.height())) {
      window->setMask(region);
    }
  }
  if (makeBrush) m_brush = QBrush(m_skin);
  return true;
}

bool CGUIFunctionality::PaintSkin(const QWidget* window, QPainter& painter) const {
  if (m_skin.isNull() || window == nullptr) return false;
  const QRect client = window->rect();
  if (client.size() == m_source.size()) {
    painter.drawImage(QPoint(0, 0), m_skin);
  } else {
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(client, m_skin, m_source);
  }
  return true;
}

bool CGUIFunctionality::RegionFromBitmap(QRegion& out, const QImage& bitmap, uint32_t transparentColorRef, int left,
                                         int top, int right, int bottom) {
  const int width = right - left;
  const int height = bottom - top;
  out = QRegion(0, 0, std::max(width, 0), std::max(height, 0));
  if (width <= 0 || height <= 0 || bitmap.isNull()) return false;
  // The surfaces' region builder: one rectangle per run of kept pixels, row r on row r.
  QImage image = bitmap.convertToFormat(QImage::Format_ARGB32);
  Bitmap picture;
  picture.pixels = PixelImageView(image);
  picture.bitsPerPixel = 24;
  const uint32_t key = ((transparentColorRef & 0xFF) << 16) | (transparentColorRef & 0xFF00) |
                       ((transparentColorRef >> 16) & 0xFF);
  return DSurface::CreateRegion(out, &picture, key, DRect{0, 0, width, height}, false);
}
