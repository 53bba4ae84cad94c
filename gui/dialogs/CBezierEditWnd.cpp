/*
 * Turns mouse input and painting into calls on one BezierChain, which holds the points, the
 * selection and the hit rules. Mouse positions pass through ToUnits into fractions of the window;
 * when the chain reports a change, the window repaints and emits Changed. Points lie in groups of
 * three (handle, anchor, handle), so index % 3 == 1 marks an anchor, and both the hover cursor and
 * the painting depend on that layout.
 */
#include "gui/dialogs/CBezierEditWnd.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "gui/draw/WidgetTree.h"

CBezierEditWnd::CBezierEditWnd(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("BezierEditor"));
  setWindowTitle(QStringLiteral("BezierEditor"));
  setProperty(kControlIdProperty, kChildId);
  // Without tracking, Qt sends moves only while a button is held, and the hover cursors in
  // mouseMoveEvent would not change.
  setMouseTracking(true);
  m_chain.SetView(1.0, 1.0);
}

void CBezierEditWnd::SetEditMode(int mode) {
  // Clamped before the cast, so a mode outside 0 to 2 does not reach the chain as an enum value; 7
  // becomes 2.
  m_mode = std::clamp(mode, 0, 2);
  m_chain.SetEditMode(BezierChain::EditMode(m_mode));
}

CurvePoint CBezierEditWnd::ToUnits(const QPointF& pixel) const {
  // The minimum of 1 prevents a division by zero. In a 200 by 100 window, pixel (50, 25) becomes
  // (0.25, 0.25). The result is not clamped: a drag outside the window gives values below 0 or
  // above 1.
  const double w = std::max(1, width()), h = std::max(1, height());
  return {float(pixel.x() / w), float(pixel.y() / h)};
}

QPointF CBezierEditWnd::ToPixels(const CurvePoint& point) const {
  return QPointF(point.x * width(), point.y * height());
}

void CBezierEditWnd::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  m_chain.SetView(std::max(1, width()), std::max(1, height()));
}

void CBezierEditWnd::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const CurvePoint at = ToUnits(event->position());
  // Tested before Press, which can add or remove points and so change what lies under the mouse.
  const bool hit = m_chain.HitTest(at.x, at.y) >= 0;
  const bool changed = m_chain.Press(at.x, at.y);
  m_dragging = hit && m_mode != BezierChain::kRemove;
  if (changed) {
    update();
    emit Changed();
  }
}

void CBezierEditWnd::mouseMoveEvent(QMouseEvent* event) {
  const CurvePoint at = ToUnits(event->position());
  if ((event->buttons() & Qt::LeftButton) && m_chain.GetSelected() >= 0) {
    if (m_chain.Drag(at.x, at.y)) {
      update();
      emit Changed();
    }
    // Leaves even when Drag changed nothing, so the cursor shape stays put while a point is held.
    return;
  }
  const int32_t hit = m_chain.HitTest(at.x, at.y);
  if (hit < 0) setCursor(Qt::ArrowCursor);
  else if (m_mode == BezierChain::kRemove && hit % 3 == 1) setCursor(Qt::ForbiddenCursor);
  else setCursor(Qt::SizeAllCursor);
}

void CBezierEditWnd::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  m_dragging = false;
  // Sent on every left release, also after a click that moved nothing, so it is no proof of a
  // change.
  emit DragEnded();
}

void CBezierEditWnd::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  const std::vector<CurvePoint>& p = m_chain.GetPoints();
  const int n = int(p.size());
  const int selected = m_chain.GetSelected();
  // Maps the selected point to its group's anchor: 3, 4 and 5 all give 4. With nothing selected it
  // is -1, which matches no group below.
  const int selectedAnchor = selected < 0 ? -1 : selected - (selected % 3 == 1 ? 0 : (selected % 3 == 0 ? -1 : 1));
  // Handle lines: every group, or the selected point's.
  painter.setPen(QPen(QColor(0, 0, 255), 1));
  for (int a = 1; a < n; a += 3) {
    if (!m_showAllHandles && a != selectedAnchor) continue;
    if (a - 1 >= 0) painter.drawLine(ToPixels(p[size_t(a - 1)]), ToPixels(p[size_t(a)]));
    if (a + 1 < n) painter.drawLine(ToPixels(p[size_t(a)]), ToPixels(p[size_t(a + 1)]));
  }
  // Squares: every anchor (every point with all handles shown), the selected group's handles.
  painter.setPen(QPen(Qt::black, 1));
  for (int i = 0; i < n; ++i) {
    const bool anchor = i % 3 == 1;
    const bool ofSelected = selectedAnchor >= 0 && i >= selectedAnchor - 1 && i <= selectedAnchor + 1;
    if (!anchor && !m_showAllHandles && !ofSelected) continue;
    const QPointF c = ToPixels(p[size_t(i)]);
    if (i == selected) painter.setPen(QPen(Qt::red, 1));
    painter.drawRect(QRectF(c.x() - 3, c.y() - 3, 6, 6));
    if (i == selected) painter.setPen(QPen(Qt::black, 1));
  }
  // The curve: a black pixel a window column for each piece.
  painter.setPen(QPen(Qt::black, 1));
  const int w = std::max(1, width());
  // Neighbouring pieces share an anchor: piece 0 uses points 1 to 4, piece 1 points 4 to 7. Six
  // points give one piece, and fewer than five draw no curve.
  for (int k = 0; 3 * k + 4 < n; ++k) {
    const CurvePoint& p0 = p[size_t(3 * k + 1)];
    const CurvePoint& p1 = p[size_t(3 * k + 2)];
    const CurvePoint& p2 = p[size_t(3 * k + 3)];
    const CurvePoint& p3 = p[size_t(3 * k + 4)];
    for (int column = 0; column < w; ++column) {
      // t is the curve parameter, not an x position, so the dots need not fall one to a column.
      // With w = 200, column 100 gives t = 0.5 and the weights 0.125, 0.375, 0.375 and 0.125,
      // which add up to 1.
      const double t = double(column) / w, u = 1.0 - t;
      const double a = u * u * u, b = 3 * t * u * u, c = 3 * t * t * u, d = t * t * t;
      const CurvePoint q{float(a * p0.x + b * p1.x + c * p2.x + d * p3.x), float(a * p0.y + b * p1.y + c * p2.y + d * p3.y)};
      painter.drawPoint(ToPixels(q));
    }
  }
}
