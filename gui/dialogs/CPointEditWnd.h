// A child window on which the user draws a curve with the mouse, left to right; the
// drawn points are thinned and turned into a chain of cubic Bezier segments (the
// dissolve curve editor's curve).
#pragma once

#include <QPointF>
#include <QWidget>
#include <vector>

class CPointEditWnd : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxPoints = 2000;

  explicit CPointEditWnd(QWidget* parent = nullptr);

  /// Appends a drawn point when there is none yet or it lies right of the last one;
  /// false when it was ignored (or the window holds 2000 points).
  bool AddPoint(QPointF p);
  const std::vector<QPointF>& Points() const { return m_points; }
  void SetPoints(std::vector<QPointF> points);
  /// The control points: the lead-in point, then P0, C1, C2, P1, C1, C2, P2, ... and a
  /// closing point 50 units beyond the last segment end.
  const std::vector<QPointF>& ControlPoints() const { return m_control; }
  int SegmentCount() const;

  /// Thins the drawn points: runs whose direction from their reference point stays
  /// within `threshold` radians are cut to their ends.
  void ReducePoints(double threshold);
  /// Builds the control points for the drawn points; false when the points could not
  /// be fitted (logged; the segments made so far are kept).
  bool FitBezier();
  bool FitBezier(const std::vector<QPointF>& points);

  /// A cubic Bezier at t.
  static QPointF Cubic(const QPointF& p0, const QPointF& c1, const QPointF& c2, const QPointF& p1, double t);
  /// The curve's y at x on the segment (p0, c1, c2, p1); x outside the segment raises
  /// NonFatalException "Error in the points to Bezier transformation".
  static double CurveY(const QPointF& p0, const QPointF& c1, const QPointF& c2, const QPointF& p1, double x);
  /// The mean squared error of the segment against drawn points first..last.
  double SegmentError(const std::vector<QPointF>& points, int first, int last, const QPointF& p0, const QPointF& c1,
                      const QPointF& c2, const QPointF& p1) const;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void OptimiseSegment(const std::vector<QPointF>& points, int first, int last, std::size_t segment);
  void RedrawOwner();

  std::vector<QPointF> m_points;
  std::vector<QPointF> m_control;
};
