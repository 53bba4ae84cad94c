// BezierChain: the chain of cubic Bezier pieces of the dissolve editor's curve mode,
// with its editing rules, and the fit and simplification that turn a point list into a
// chain and a sampled chain back into a few points.
//
// Control points: index i with i mod 3 = 1 is an anchor, the point before it its
// incoming handle and the point after it its outgoing handle; piece k runs from anchor
// 3k + 1 through handles 3k + 2 and 3k + 3 to anchor 3k + 4. Coordinates are in units
// of the value range (x to the right, y downwards, as in the window); the pixel sizes
// of the rules (hit distance 5, handles 25 apart) are converted by the pixels per unit.
#pragma once

#include <cstdint>
#include <vector>

#include "timeline/model/DissolveCurve.h"

class BezierChain {
 public:
  static constexpr int32_t kMaxPoints = 1000;
  enum EditMode : int32_t { kInsert = 0, kRemove = 1, kAdjust = 2 };

  /// Six points on the diagonal from (0, 0) to (0.5, 0.5).
  BezierChain();

  const std::vector<CurvePoint>& GetPoints() const { return m_points; }
  /// At most kMaxPoints are kept.
  void SetPoints(const std::vector<CurvePoint>& points);
  int32_t GetSelected() const { return m_selected; }
  void SetEditMode(EditMode mode) { m_mode = mode; }
  void SetKeepXOrder(bool keep) { m_keepXOrder = keep; }
  /// The window size in pixels over the value range (both 1.0 unless set).
  void SetView(double widthPixels, double heightPixels, double rangeX = 1.0, double rangeY = 1.0);

  /// The first point within 5 pixels of (x, y) in both directions, or -1.
  int32_t HitTest(double x, double y) const;
  /// The left button at (x, y): selects a point (removing an anchor with its handles in
  /// remove mode), or in insert mode adds an anchor there. True when anything changed.
  bool Press(double x, double y);
  /// Moves the selected point (with the rules of anchors and handles); true when moved.
  bool Drag(double x, double y);

  /// Points of the chain: each piece sampled at t = 0, s, 2s ... below 1, where
  /// s = (last anchor x - first point x) / n / (piece width); at most kMaxPoints in all;
  /// none for a chain of fewer than six points.
  std::vector<CurvePoint> Sample(int32_t n) const;
  /// A chain through every point (an anchor on each, handles along the neighbours).
  static std::vector<CurvePoint> Fit(const std::vector<CurvePoint>& points);
  /// Drops every point where the polyline's direction turns by less than `tolerance`
  /// radians from the last kept direction; the first and last points stay.
  static std::vector<CurvePoint> Simplify(const std::vector<CurvePoint>& points, double tolerance);

 private:
  static bool IsAnchor(int32_t index) { return index % 3 == 1; }
  void Clamp(int32_t index);

  std::vector<CurvePoint> m_points;
  int32_t m_selected = -1;
  EditMode m_mode = kAdjust;
  bool m_keepXOrder = false;
  double m_rangeX = 1.0, m_rangeY = 1.0;
  double m_pixelsX = 1.0, m_pixelsY = 1.0;  // pixels per unit
};
