// The surface's operations that draw with the GUI toolkit: window regions from a
// transparent colour and text through the painter on the surface's own pixels.
#include <QFontMetricsF>
#include <QPainter>
#include <QRegion>

#include <vector>

#include "base/Log.h"
#include "gui/draw/BitmapFile.h"
#include "gui/draw/DSurface.h"
#include "gui/draw/GuiFonts.h"
#include "gui/draw/QtPixels.h"
#include "gui/draw/SurfaceText.h"
#include "gui/draw/TextRecord.h"

QFont QFontFromLogical(const LogicalFont& font, int renderingHint) {
  QFont f = MakeFont(font.face, font.height < 0 ? -font.height : (font.height == 0 ? 13 : font.height), font.weight,
                     font.italic);
  f.setUnderline(font.underline);
  // Hint 1 draws one bit per pixel; the others antialias.
  f.setStyleStrategy(renderingHint == 1 ? QFont::NoAntialias : QFont::PreferAntialias);
  return f;
}

QColor TextColour(uint32_t argb) {
  if ((argb >> 24) == 0xFF) argb = (argb & 0x00FFFFFFu) | 0xFE000000u;
  return QColor::fromRgba(argb);
}

TextLayout MapFormatFlags(uint32_t f) {
  TextLayout layout;
  int vertical = Qt::AlignTop, horizontal = Qt::AlignLeft;
  if (f & DT_VCENTER) vertical = Qt::AlignVCenter;
  if (f & DT_BOTTOM) vertical = Qt::AlignBottom;
  if (f & DT_CENTER) horizontal = Qt::AlignHCenter;
  if (f & DT_RIGHT) horizontal = Qt::AlignRight;
  layout.flags = vertical | horizontal;
  if (!(f & DT_NOPREFIX)) layout.flags |= Qt::TextShowMnemonic;
  if (f & DT_END_ELLIPSIS) layout.elide = Qt::ElideRight;
  if (f & DT_PATH_ELLIPSIS) layout.elide = Qt::ElideMiddle;
  if (f & DT_WORD_ELLIPSIS) layout.elide = Qt::ElideRight;
  // The format flags: no-clip, replaced by no-wrap when both are asked for.
  bool noWrap = false;
  if (f & DT_NOCLIP) layout.clip = false;
  if (f & DT_SINGLELINE) {
    noWrap = true;
    layout.clip = true;
  }
  if (!noWrap) layout.flags |= Qt::TextWordWrap;
  layout.wrap = !noWrap;
  return layout;
}

void DrawLaidOutText(QPainter& painter, const QString& text, const QRectF& box, const TextLayout& layout,
                     const QColor* background, const QColor& colour) {
  const int flags = layout.flags | (layout.clip ? 0 : Qt::TextDontClip);
  QString shown = text;
  if (layout.elide != Qt::ElideNone && !layout.wrap)
    shown = QFontMetricsF(painter.font()).elidedText(text, layout.elide, box.width(), flags);
  painter.save();
  if (layout.clip) painter.setClipRect(box, Qt::IntersectClip);
  if (background) {
    const QRectF used = painter.boundingRect(box, flags, shown);
    painter.fillRect(used.intersected(layout.clip ? box : used), *background);
  }
  painter.setPen(colour);
  painter.drawText(box, flags, shown);
  painter.restore();
}

namespace {

// The painter on a surface's pixels, through the surface's drawing context (taken for
// the call unless the caller holds it).
class SurfacePainter {
 public:
  explicit SurfacePainter(DSurface& surface) : m_surface(surface), m_held(surface.DC() != nullptr) {
    if (surface.GetDC() != 0 || !surface.DC()) return;
    m_view = QImageView(*surface.DC());
    m_painter.begin(&m_view);
  }
  ~SurfacePainter() {
    if (m_painter.isActive()) m_painter.end();
    if (!m_held) m_surface.ReleaseDC();
  }
  bool Ok() const { return m_painter.isActive(); }
  QPainter& Painter() { return m_painter; }

 private:
  DSurface& m_surface;
  bool m_held;
  QImage m_view;
  QPainter m_painter;
};

}  // namespace

bool DSurface::CreateRegion(QRegion& region, const Bitmap* bitmap, uint32_t colour, const DRect& rect, bool useAlpha) {
  if (!bitmap) {
    LogMessage("DSurface::CreateRegion - Failed to create a CBitmap from hBitmap");
    return false;
  }
  const int width = std::max(0, rect.Width()), height = std::max(0, rect.Height());
  region = QRegion(0, 0, width, height);
  if (bitmap->pixels.IsNull()) {
    LogMessage("DSurface::CreateRegion - Failed as bitmapInfo.bmBits = 0, type = %d, handle = %x", 7, 0);
    return false;
  }
  std::vector<DRect> rects;
  if (KeyRegionRects(*bitmap, RegionKey{colour, useAlpha}, width, height, rects) == 0) return false;
  std::vector<QRect> kept;
  kept.reserve(rects.size());
  for (const DRect& r : rects) kept.emplace_back(r.left, r.top, r.Width(), r.Height());
  region = QRegion();
  region.setRects(kept.data(), static_cast<int>(kept.size()));
  return true;
}

bool DSurface::CreateRegion(const Bitmap* bitmap, const DRect* regionRect, const std::string& name, QRegion& region,
                            uint32_t colour, bool useAlpha, int width, int height) {
  if (!regionRect && bitmap) {
    if (!CreateRegion(region, bitmap, colour, DRect{0, 0, bitmap->Width(), bitmap->Height()}, useAlpha))
      LogMessage("DSurface::CreateRegion - Failed to create region for %s", name.c_str());
    return true;
  }
  DRect rect;
  if (regionRect) {
    rect = *regionRect;
  } else {
    if (width <= 0 || height <= 0) {
      LogMessage("DSurface::CreateRegion - Must pass in either a pRgnRect or a width and height");
      return false;
    }
    rect = DRect{0, 0, width, height};
  }
  const BitmapHandle loaded = LoadBitmapFile(name, rect.Width(), rect.Height());
  if (!loaded) {
    LogMessage("DSurface::CreateRegion - Failed to reload bitmap for region %s", name.c_str());
    return false;
  }
  if (!CreateRegion(region, loaded.get(), colour, rect, useAlpha))
    LogMessage("DSurface::CreateRegion - Failed to create region for %s", name.c_str());
  return true;
}

bool DSurface::DrawText(const std::u16string& text, const FontHandle& font, int x, int y, uint32_t colour) {
  if (!m_surface) {
    LogMessage("DSurface::DrawText - The surface has not been created yet");
    return false;
  }
  SurfacePainter surface(*this);
  if (!surface.Ok()) {
    LogMessage("DSurface::DrawText - Could not get a DC for the surface");
    return false;
  }
  QPainter& painter = surface.Painter();
  painter.setFont(font ? QFontFromLogical(*font, 1) : QFontFromLogical(LogicalFont{}, 1));
  painter.setPen(TextColour(colour));
  // A position left of or above the surface clips the text there.
  painter.drawText(QRectF(x, y, 1 << 20, 1 << 20), Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic,
                   QString::fromStdU16String(text));
  return true;
}

bool DSurface::DrawText(const std::u16string& text, const FontHandle& font, const DRect& rect, uint32_t background,
                        uint32_t colour, bool transparent, uint32_t formatFlags, int renderingHint) {
  if (!m_surface) {
    LogMessage("DSurface::DrawText - The surface has not been created yet");
    return false;
  }
  SurfacePainter surface(*this);
  if (!surface.Ok()) {
    LogMessage("DSurface::DrawText - Could not get a DC for the surface");
    return false;
  }
  QPainter& painter = surface.Painter();
  painter.setFont(font ? QFontFromLogical(*font, renderingHint) : QFontFromLogical(LogicalFont{}, renderingHint));
  const QColor back = TextColour(background);
  DrawLaidOutText(painter, QString::fromStdU16String(text), QRectF(rect.left, rect.top, rect.Width(), rect.Height()),
                  MapFormatFlags(formatFlags), transparent ? nullptr : &back, TextColour(colour));
  return true;
}

bool DSurface::DrawTextArray(const TextRecord* records, int count) {
  if (!m_surface) {
    LogMessage("DSurface::DrawTextArray - need to create surface first");
    return false;
  }
  if (const DXResult r = RestoreIfLost(); r != 0) {
    LogMessage("DSurface::DrawTextArray - Fell over checking if surface needed to be restored. hr = %d", r);
    return false;
  }
  SurfacePainter surface(*this);
  if (!surface.Ok()) {
    LogMessage("DSurface::DrawTextArray - Fell over getting handle to surface.");
    return false;
  }
  QPainter& painter = surface.Painter();
  const LogicalFont* current = nullptr;
  for (int i = 0; records && i < count; ++i) {
    const TextRecord& record = records[i];
    if (!record.font) {
      LogMessage("DSurface::DrawTextArray - A null font was given for text %s",
                 QString::fromStdU16String(record.text).toUtf8().constData());
      return false;
    }
    if (record.font.get() != current) {
      painter.setFont(QFontFromLogical(*record.font, 1));
      current = record.font.get();
    }
    if (record.text.empty()) continue;
    const QString text = QString::fromStdU16String(record.text);
    const QColor back = TextColour(record.background);
    const QColor* box = record.transparent ? nullptr : &back;
    if (record.useRect || record.format != 0) {
      const DRect& r = record.rect;
      DrawLaidOutText(painter, text, QRectF(r.left, r.top, r.Width(), r.Height()), MapFormatFlags(record.format), box,
                      TextColour(record.colour));
    } else {
      TextLayout point;
      point.flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic;
      point.clip = false;
      point.wrap = false;
      DrawLaidOutText(painter, text, QRectF(record.rect.left, record.rect.top, 1 << 20, 1 << 20), point, box,
                      TextColour(record.colour));
    }
  }
  return true;
}
