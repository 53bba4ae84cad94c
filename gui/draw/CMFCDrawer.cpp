#include "gui/draw/CMFCDrawer.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPolygon>

#include <vector>

#include "base/Log.h"
#include "gui/draw/SurfaceText.h"
#include "gui/draw/VFont.h"

namespace {
QColor Opaque(uint32_t argb) { return QColor::fromRgb(argb | 0xFF000000u); }
constexpr uint32_t DT_WORDBREAK = 0x10;
}  // namespace

CMFCDrawer::~CMFCDrawer() { ReleasePen(); }

uint32_t CMFCDrawer::ToColorRef(uint32_t argb) {
  return ((argb & 0xFF) << 16) | (argb & 0xFF00) | ((argb >> 16) & 0xFF);
}

bool CMFCDrawer::SetCurrentSurface(const DrawerTarget& target, const DRect* /*viewport*/) {
  if (!target.painter) return false;
  ReleasePen();
  m_painter = target.painter;
  return true;
}

void CMFCDrawer::ReleaseSurface() {
  ReleasePen();
  m_painter = nullptr;
}

bool CMFCDrawer::FillArea(uint32_t colour, const DRect* rect) {
  if (!m_painter) return false;
  if (rect) {
    m_painter->fillRect(QRect(rect->left, rect->top, rect->Width(), rect->Height()), Opaque(colour));
  } else if (QPaintDevice* device = m_painter->device()) {
    // The whole device, not only the part a window shows.
    m_painter->fillRect(QRect(0, 0, device->width(), device->height()), Opaque(colour));
  }
  return true;
}

bool CMFCDrawer::ClearTarget() { return FillArea(GetBackgroundColour(), nullptr); }

bool CMFCDrawer::DrawText(const std::u16string& text, const DRect& rect, uint32_t background, uint32_t colour,
                          VFont* font, bool transparent, uint32_t formatFlags) {
  if (!font) {
    LogMessage("CMFCDrawer::DrawText - Invalid VFont pointer passed");
    return false;
  }
  return DrawTextInRect(text, rect, background, colour, font->GetFont(), transparent, formatFlags);
}

bool CMFCDrawer::DrawText(const std::u16string& text, int x, int y, uint32_t background, uint32_t colour, VFont* font,
                          bool transparent) {
  if (!font) {
    LogMessage("CMFCDrawer::DrawText - Invalid VFont pointer passed");
    return false;
  }
  return TextOut(text, x, y, background, colour, font->GetFont(), transparent);
}

bool CMFCDrawer::DrawTextInRect(const std::u16string& text, const DRect& rect, uint32_t background, uint32_t colour,
                                const FontHandle& font, bool transparent, uint32_t formatFlags) {
  if (!m_painter) return false;
  m_painter->save();
  if (font) m_painter->setFont(QFontFromLogical(*font, 3));
  // Window text wraps only when asked and is cut at the rectangle unless DT_NOCLIP.
  TextLayout layout = MapFormatFlags(formatFlags | DT_SINGLELINE);
  layout.clip = (formatFlags & DT_NOCLIP) == 0;
  if (formatFlags & DT_WORDBREAK) {
    layout.flags |= Qt::TextWordWrap;
    layout.wrap = true;
  }
  const QColor back = Opaque(background);
  DrawLaidOutText(*m_painter, QString::fromStdU16String(text), QRectF(rect.left, rect.top, rect.Width(), rect.Height()),
                  layout, transparent ? nullptr : &back, Opaque(colour));
  m_painter->restore();
  return true;
}

bool CMFCDrawer::TextOut(const std::u16string& text, int x, int y, uint32_t background, uint32_t colour,
                         const FontHandle& font, bool transparent) {
  if (!m_painter) return false;
  m_painter->save();
  if (font) m_painter->setFont(QFontFromLogical(*font, 3));
  TextLayout layout;
  layout.flags = Qt::AlignLeft | Qt::AlignTop;
  layout.clip = false;
  layout.wrap = false;
  const QColor back = Opaque(background);
  DrawLaidOutText(*m_painter, QString::fromStdU16String(text), QRectF(x, y, 1 << 20, 1 << 20), layout,
                  transparent ? nullptr : &back, Opaque(colour));
  m_painter->restore();
  return true;
}

bool CMFCDrawer::LoadBMPSurface(const std::string&) {
  LogMessage("CMFCDrawer::LoadBMPSurface - Not suppored");
  return false;
}

bool CMFCDrawer::CopyBmp(const Bitmap*, int, int) {
  LogMessage("CMFCDrawer::CopyBmp - Not suppored");
  return false;
}

bool CMFCDrawer::SaveSurfaceAsBMP(const std::string&) {
  LogMessage("CMFCDrawer::SaveSurfaceAsBMP - Not suppored");
  return false;
}

void CMFCDrawer::SetPen(uint32_t colour, int width) {
  if (!m_painter) return;
  if (!m_penSaved) {
    m_painter->save();
    m_penSaved = true;
  }
  QPen pen(Opaque(colour));
  pen.setWidth(width <= 1 ? 1 : width);
  pen.setCapStyle(Qt::FlatCap);
  m_painter->setPen(pen);
  m_painter->setRenderHint(QPainter::Antialiasing, false);
}

void CMFCDrawer::ReleasePen() {
  if (m_painter && m_penSaved) m_painter->restore();
  m_penSaved = false;
}

void CMFCDrawer::SetPixel(int x, int y, uint32_t colour) {
  if (!m_painter) return;
  SetPen(colour, 1);
  m_painter->drawPoint(x, y);
  ReleasePen();
}

void CMFCDrawer::SetPixels(const DPoint* points, int count, const uint32_t* colours) {
  for (int i = 0; points && colours && i < count; ++i) SetPixel(points[i].x, points[i].y, colours[i]);
}

void CMFCDrawer::SetPixels(const DPoint* points, int count, uint32_t colour) {
  for (int i = 0; points && i < count; ++i) SetPixel(points[i].x, points[i].y, colour);
}

void CMFCDrawer::Line(int x1, int y1, int x2, int y2, int width, uint32_t colour) {
  if (!m_painter) return;
  SetPen(colour, width);
  m_painter->drawLine(x1, y1, x2, y2);
  ReleasePen();
}

void CMFCDrawer::Outline(const DPoint* points, int count, uint32_t colour) {
  if (!m_painter || !points || count < 2) return;
  QPolygon polygon;
  for (int i = 0; i < count; ++i) polygon << QPoint(points[i].x, points[i].y);
  SetPen(colour, 1);
  m_painter->drawPolyline(polygon);
  ReleasePen();
}

void CMFCDrawer::Rectangle(const DRect& r, uint32_t colour) {
  const DPoint p[5] = {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}, {r.left, r.top}};
  Outline(p, 5, colour);
}

void CMFCDrawer::ClippedRectangle(const DRect& r, const DRect& clip, uint32_t colour) {
  if (!m_painter) return;
  const DPoint edges[4][2] = {{{r.left, r.bottom}, {r.right, r.bottom}},
                              {{r.right, r.bottom}, {r.right, r.top}},
                              {{r.right, r.top}, {r.left, r.top}},
                              {{r.left, r.top}, {r.left, r.bottom}}};
  SetPen(colour, 1);
  for (const auto& edge : edges) {
    DPoint a = edge[0], b = edge[1];
    if (ClipLine(a, b, clip.left, clip.top, clip.right, clip.bottom)) m_painter->drawLine(a.x, a.y, b.x, b.y);
  }
  ReleasePen();
}

void CMFCDrawer::Polyline(const DPoint* points, int count, uint32_t colour) { Outline(points, count, colour); }

bool CMFCDrawer::DrawLineStrip(const DPoint*, int, const uint32_t*) {
  LogMessage("CMFCDrawer::DrawLineStrip - Not done yet");
  return false;
}

bool CMFCDrawer::DrawLineStrip(const DPoint*, int, uint32_t) {
  LogMessage("CMFCDrawer::DrawLineStrip - Not done yet");
  return false;
}

void CMFCDrawer::Triangle(DPoint, DPoint, DPoint, uint32_t, uint32_t, uint32_t) {
  LogMessage("CMFCDrawer::Triangle - Not done yet");
}

void CMFCDrawer::Triangle(DPoint, DPoint, DPoint, uint32_t) { LogMessage("CMFCDrawer::Triangle - Not done yet"); }

void CMFCDrawer::FillRect(const DRect& r, uint32_t colour) {
  if (m_painter) m_painter->fillRect(QRect(r.left, r.top, r.Width(), r.Height()), Opaque(colour));
}

void CMFCDrawer::FillRect(int x, int y, int width, int height, uint32_t colour) {
  if (m_painter) m_painter->fillRect(QRect(x, y, width, height), Opaque(colour));
}

void CMFCDrawer::FillQuad(DPoint p1, DPoint, DPoint p3, DPoint, uint32_t c1, uint32_t, uint32_t, uint32_t) {
  FillRect(p1.x, p1.y, p3.x - p1.x, p3.y - p1.y, c1);
}

void CMFCDrawer::FillQuad(DPoint p1, DPoint, DPoint p3, DPoint, uint32_t colour) {
  FillRect(p1.x, p1.y, p3.x - p1.x, p3.y - p1.y, colour);
}

void CMFCDrawer::FillRectWithBorder(const DRect& r, uint32_t fill, uint32_t border) {
  FillRect(r, fill);
  const DPoint p[5] = {{r.left, r.top}, {r.right - 1, r.top}, {r.right - 1, r.bottom - 1}, {r.left, r.bottom - 1},
                       {r.left, r.top}};
  Outline(p, 5, border);
}

void CMFCDrawer::FillQuadWithBorder(DPoint p1, DPoint p2, DPoint p3, DPoint p4, uint32_t fill, uint32_t border) {
  FillRect(p1.x, p1.y, p3.x - p1.x, p3.y - p1.y, fill);
  const DPoint p[5] = {p1, {p2.x - 1, p2.y}, {p3.x - 1, p3.y - 1}, {p4.x, p4.y - 1}, p1};
  Outline(p, 5, border);
}
