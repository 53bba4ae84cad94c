// How text is laid out on the surfaces and drawers: DrawText format flags as the
// painter's flags, fonts as QFonts, and the colour rule of the text operations.
#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <cstdint>

class QPainter;
struct LogicalFont;

struct TextLayout {
  int flags = 0;  // Qt::AlignmentFlag and Qt::TextFlag
  Qt::TextElideMode elide = Qt::ElideNone;
  bool clip = true;  // the text is cut at the layout rectangle
  bool wrap = true;  // lines wrap at the rectangle's width
};

/// The DrawText flags (DT_...) as a layout: vertical centre or bottom, horizontal centre
/// or right, the ampersand prefix unless DT_NOPREFIX, ellipses, no-clip, and no-wrap
/// (which wins over no-clip).
TextLayout MapFormatFlags(uint32_t formatFlags);
/// The font drawn for a logical font; rendering hint 1 draws without antialiasing.
QFont QFontFromLogical(const LogicalFont& font, int renderingHint);
/// An ARGB colour as the text operations draw it: alpha 0xFF is drawn as 0xFE.
QColor TextColour(uint32_t argb);
/// Draws `text` laid out in `box`; with a background, the box the text uses is filled
/// first.
void DrawLaidOutText(QPainter& painter, const QString& text, const QRectF& box, const TextLayout& layout,
                     const QColor* background, const QColor& colour);
