/*
 * Edits a list of control points held in groups of three (handle, anchor, handle) and converts
 * between point lists and curves. SetView fixes the pixels-per-unit scale by which HitTest, Press
 * and Drag turn pixel distances into value units. Press sets m_selected and Drag moves that point,
 * so a drag does nothing until a press has selected one. Press inserts and erases whole groups,
 * because a point's role is found from its index modulo 3 alone. Sample, Fit and Simplify leave
 * the stored chain unchanged.
 */
#include "effects/BezierChain.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kHitPixels = 5.0;
constexpr double kHandlePixels = 25.0;
constexpr double kPi = 3.14159265358979323846;

CurvePoint BezierPoint(const CurvePoint& p0, const CurvePoint& p1, const CurvePoint& p2, const CurvePoint& p3,
                       double t) {
  const double u = 1.0 - t;
  const double a = u * u * u, b = 3 * t * u * u, c = 3 * t * t * u, d = t * t * t;
  return {float(a * p0.x + b * p1.x + c * p2.x + d * p3.x), float(a * p0.y + b * p1.y + c * p2.y + d * p3.y)};
}
}  // namespace

BezierChain::BezierChain()
    : m_points{{0.0f, 0.0f}, {0.1f, 0.1f}, {0.2f, 0.2f}, {0.3f, 0.3f}, {0.4f, 0.4f}, {0.5f, 0.5f}} {}

void BezierChain::SetPoints(const std::vector<CurvePoint>& points) {
  m_points.assign(points.begin(), points.begin() + std::min<size_t>(points.size(), kMaxPoints));
  // An index into the old list may name another point or none in the new one, so the selection is
  // dropped.
  m_selected = -1;
}

void BezierChain::SetView(double widthPixels, double heightPixels, double rangeX, double rangeY) {
  m_rangeX = rangeX > 0 ? rangeX : 1.0;
  m_rangeY = rangeY > 0 ? rangeY : 1.0;
  // A width of 400 pixels over a range of 2 gives 200 pixels per unit, which makes the 5-pixel hit
  // distance 0.025 units. Sizes of zero or less fall back to 1.0, so the divisions by this scale
  // do not meet zero.
  m_pixelsX = widthPixels > 0 ? widthPixels / m_rangeX : 1.0;
  m_pixelsY = heightPixels > 0 ? heightPixels / m_rangeY : 1.0;
}

int32_t BezierChain::HitTest(double x, double y) const {
  const double dx = kHitPixels / m_pixelsX, dy = kHitPixels / m_pixelsY;
  for (size_t i = 0; i < m_points.size(); ++i) {
    if (std::fabs(m_points[i].x - x) <= dx && std::fabs(m_points[i].y - y) <= dy) return int32_t(i);
  }
  return -1;
}

bool BezierChain::Press(double x, double y) {
  const int32_t hit = HitTest(x, y);
  if (hit >= 0) {
    m_selected = hit;
    // The erase takes points hit - 1 to hit + 1 (3, 4 and 5 for anchor 4), so it needs the
    // outgoing handle to exist; otherwise the press just selects.
    if (m_mode == kRemove && IsAnchor(hit) && hit + 1 < int32_t(m_points.size())) {
      m_points.erase(m_points.begin() + (hit - 1), m_points.begin() + (hit + 2));
      m_selected = -1;
    }
    return true;
  }
  // A group adds three points, so 996 is the largest size that may still grow, to 999.
  if (m_mode != kInsert || m_points.size() > 996) return false;
  // Before the group of the first point to the right, so the groups stay whole.
  size_t at = m_points.size() - m_points.size() % 3;
  for (size_t i = 0; i < m_points.size(); ++i) {
    if (m_points[i].x > x) {
      // Rounds down to the start of a group: if point 5 is the first to the right, the new group
      // goes in at 3.
      at = i - i % 3;
      break;
    }
  }
  const float dy = float(kHandlePixels / m_pixelsY);
  const CurvePoint group[3] = {{float(x), float(y) - dy}, {float(x), float(y)}, {float(x), float(y) + dy}};
  m_points.insert(m_points.begin() + std::ptrdiff_t(at), group, group + 3);
  m_selected = int32_t(at) + 1;
  return true;
}

void BezierChain::Clamp(int32_t index) {
  if (index < 0 || index >= int32_t(m_points.size())) return;
  m_points[size_t(index)].x = float(std::clamp(double(m_points[size_t(index)].x), 0.0, m_rangeX));
  m_points[size_t(index)].y = float(std::clamp(double(m_points[size_t(index)].y), 0.0, m_rangeY));
}

bool BezierChain::Drag(double x, double y) {
  if (m_selected < 0 || m_selected >= int32_t(m_points.size())) return false;
  const int32_t i = m_selected;
  const int32_t n = int32_t(m_points.size());
  if (m_keepXOrder) {
    const double gap = kHitPixels / m_pixelsX;
    // The limits come from where the neighbours stand before the move. The upper one is applied
    // last and wins where the neighbours are less than two gaps apart.
    if (i > 0) x = std::max(x, double(m_points[size_t(i - 1)].x) + gap);
    if (i + 1 < n) x = std::min(x, double(m_points[size_t(i + 1)].x) - gap);
  }
  CurvePoint& p = m_points[size_t(i)];
  int32_t anchor = i;
  if (IsAnchor(i)) {
    const float dx = float(x) - p.x, dy = float(y) - p.y;
    p = {float(x), float(y)};
    for (int32_t h : {i - 1, i + 1}) {
      if (h >= 0 && h < n) {
        m_points[size_t(h)].x += dx;
        m_points[size_t(h)].y += dy;
      }
    }
  } else {
    anchor = i % 3 == 0 ? i + 1 : i - 1;
    p = {float(x), float(y)};
    // Handle 3 belongs to anchor 4 and faces handle 5. The facing handle is turned onto the line
    // through the dragged handle and the anchor but keeps its own distance; if the dragged handle
    // lies exactly on the anchor there is no direction, and the facing one stays.
    const int32_t opposite = 2 * anchor - i;
    if (anchor >= 0 && anchor < n && opposite >= 0 && opposite < n) {
      const CurvePoint a = m_points[size_t(anchor)];
      CurvePoint& o = m_points[size_t(opposite)];
      const double keep = std::hypot(double(o.x) - a.x, double(o.y) - a.y);
      const double vx = double(a.x) - p.x, vy = double(a.y) - p.y;
      const double length = std::hypot(vx, vy);
      if (length > 0) o = {float(a.x + vx / length * keep), float(a.y + vy / length * keep)};
    }
  }
  // Clamping follows the handle rules, so at the edge of the range a handle may end up shorter or
  // off the line.
  for (int32_t k = anchor - 1; k <= anchor + 1; ++k) Clamp(k);
  return true;
}

std::vector<CurvePoint> BezierChain::Sample(int32_t n) const {
  std::vector<CurvePoint> out;
  const int32_t count = int32_t(m_points.size());
  if (count < 6 || n <= 0) return out;
  int32_t lastAnchor = 1;
  while (lastAnchor + 3 < count) lastAnchor += 3;
  const double xFirst = m_points[0].x, xLast = m_points[size_t(lastAnchor)].x;
  for (int32_t a = 1; a + 3 < count && out.size() < size_t(kMaxPoints); a += 3) {
    const CurvePoint& p0 = m_points[size_t(a)];
    const CurvePoint& p3 = m_points[size_t(a + 3)];
    const double width = double(p3.x) - p0.x;
    // With an x span of 1, n = 100 and a piece 0.5 wide, the step is 0.02 and the piece gives 50
    // points.
    double step = width > 0 ? (xLast - xFirst) / n / width : 1.0;
    // A step of 1.0 yields just the start of the piece; it covers pieces that have no width or run
    // backwards.
    if (!(step > 0) || !std::isfinite(step)) step = 1.0;
    for (int32_t k = 0; k * step < 1.0 && out.size() < size_t(kMaxPoints); ++k) {
      out.push_back(BezierPoint(p0, m_points[size_t(a + 1)], m_points[size_t(a + 2)], p3, k * step));
    }
  }
  return out;
}

std::vector<CurvePoint> BezierChain::Fit(const std::vector<CurvePoint>& points) {
  std::vector<CurvePoint> chain;
  const size_t m = std::min<size_t>(points.size(), kMaxPoints / 3);
  for (size_t i = 0; i < m; ++i) {
    // Inner points have neighbours two intervals apart, hence the divisor 6; at the ends the point
    // itself stands in for the missing neighbour and one interval is divided by 3. Neighbours at x
    // = 0 and 0.6 put the handles 0.1 to either side.
    const CurvePoint& before = points[i == 0 ? 0 : i - 1];
    const CurvePoint& after = points[i + 1 < m ? i + 1 : m - 1];
    // The tangent of the neighbours, a third of it to each side.
    const float tx = (after.x - before.x) / (i == 0 || i + 1 == m ? 3.0f : 6.0f);
    const float ty = (after.y - before.y) / (i == 0 || i + 1 == m ? 3.0f : 6.0f);
    chain.push_back({points[i].x - tx, points[i].y - ty});
    chain.push_back(points[i]);
    chain.push_back({points[i].x + tx, points[i].y + ty});
  }
  return chain;
}

std::vector<CurvePoint> BezierChain::Simplify(const std::vector<CurvePoint>& points, double tolerance) {
  if (points.size() < 3) return points;
  std::vector<CurvePoint> out{points.front()};
  auto direction = [&](size_t i) {
    return std::atan2(double(points[i + 1].y) - points[i].y, double(points[i + 1].x) - points[i].x);
  };
  double kept = direction(0);
  for (size_t i = 1; i + 1 < points.size(); ++i) {
    const double d = direction(i);
    double turn = std::fabs(d - kept);
    // atan2 jumps from pi to -pi, so directions 3.0 and -3.0 differ by 6.0 before this wrap and by
    // about 0.28 after it.
    if (turn > kPi) turn = 2 * kPi - turn;
    if (turn < tolerance) continue;
    out.push_back(points[i]);
    // Changes only with a kept point, so small turns add up: at 0.04 radians each and a tolerance
    // of 0.1, the third one is kept.
    kept = d;
  }
  out.push_back(points.back());
  return out;
}
