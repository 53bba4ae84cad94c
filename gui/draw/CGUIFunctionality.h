// A skin bitmap for a window: loaded at the window's size, painted as its background,
// offered as a pattern brush, and optionally cutting the window's shape (every pixel of
// the transparent colour is see-through). The skinned dialog base and the skinned button
// mix it in.
#pragma once

#include <QBrush>
#include <QImage>
#include <QRect>
#include <QRegion>
#include <QString>
#include <cstdint>

class QPainter;
class QWidget;

/// A Windows colour value (0x00BBGGRR) as a Qt colour.
QColor ColorFromRef(uint32_t colorRef);

class CGUIFunctionality {
 public:
  virtual ~CGUIFunctionality() = default;

  /// Loads the skin for `window` at its client size: from the file `fileName` when it is
  /// not empty, else the program's bitmap number `resourceId`. With `makeRegion` the
  /// window's shape is cut from the black pixels of the skin (when it has any); with
  /// `makeBrush` a pattern brush is made. False (logged) when the bitmap cannot be
  /// loaded; the window then has no skin.
  bool OnInitDialog(QWidget* window, const QString& fileName, int resourceId, bool makeBrush, bool makeRegion);
  /// Paints the skin over the client area (stretched when the sizes differ); false
  /// without a skin.
  bool PaintSkin(const QWidget* window, QPainter& painter) const;

  /// The region (0, 0, right - left, bottom - top) without the pixels of `bitmap` that
  /// equal `transparent` (RGB only). True when at least one pixel was removed.
  static bool RegionFromBitmap(QRegion& out, const QImage& bitmap, uint32_t transparentColorRef, int left, int top,
                               int right, int bottom);

  bool HasSkin() const { return !m_skin.isNull(); }
  const QImage& SkinImage() const { return m_skin; }
  const QBrush& PatternBrush() const { return m_brush; }

 protected:
  void ReleaseSkin();

 private:
  QImage m_skin;
  QRect m_source;
  QBrush m_brush;
};
