// CBezierEditWnd ("BezierEditor"): the child window of the dissolve editor's curve mode.
// It draws and edits a chain of cubic Bezier pieces (BezierChain): a press selects a
// point (removes an anchor with its handles in remove mode, adds an anchor in insert
// mode), a drag moves it, and the release tells the owner the drag ended.
#pragma once

#include <QWidget>

#include "effects/BezierChain.h"

class CBezierEditWnd : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kChildId = 9999;

  explicit CBezierEditWnd(QWidget* parent = nullptr);

  BezierChain& Chain() { return m_chain; }
  const BezierChain& Chain() const { return m_chain; }
  void SetShowAllHandles(bool on) { m_showAllHandles = on; update(); }
  bool ShowsAllHandles() const { return m_showAllHandles; }
  int EditMode() const { return m_mode; }
  void SetEditMode(int mode);
  /// A window point in the chain's units.
  CurvePoint ToUnits(const QPointF& pixel) const;
  QPointF ToPixels(const CurvePoint& point) const;

 signals:
  /// The chain changed (a point was selected, added, removed or moved).
  void Changed();
  /// The drag ended (the button was let go).
  void DragEnded();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  BezierChain m_chain;
  bool m_showAllHandles = false;
  int m_mode = BezierChain::kAdjust;
  bool m_dragging = false;
};
