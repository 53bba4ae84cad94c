#include "gui/dialogs/CPointEditWnd.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "base/Log.h"
#include "base/VException.h"

namespace {

constexpr double kStep = 0.005;
constexpr double kNoDirection = 1000.0;
constexpr double kXTolerance = 0.03;
// Bounds on the handle search: a handle is never moved more than this many steps.
constexpr int kMaxSteps = 20000;

double Length(const QPointF& v) { return std::hypot(v.x(), v.y()); }

}  // namespace

CPointEditWnd::CPointEditWnd(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  setAutoFillBackground(true);
}

bool CPointEditWnd::AddPoint(QPointF p) {
  if (static_cast<int>(m_points.size()) >= kMaxPoints) return false;
  if (!m_points.empty() && p.x() <= m_points.back().x()) return false;
  m_points.push_back(p);
  RedrawOwner();
  return true;
}

void CPointEditWnd::SetPoints(std::vector<QPointF> points) {
  if (points.size() > static_cast<std::size_t>(kMaxPoints)) points.resize(kMaxPoints);
  m_points = std::move(points);
  update();
}

int CPointEditWnd::SegmentCount() const {
  // lead-in, P0, then three a segment, then the closing point
  return m_control.size() >= 3 ? static_cast<int>((m_control.size() - 3) / 3) : 0;
}

void CPointEditWnd::RedrawOwner() {
  QWidget* owner = parentWidget() != nullptr && parentWidget()->parentWidget() != nullptr
                       ? parentWidget()->parentWidget()
                       : this;
  owner->update();
  update();
}

void CPointEditWnd::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) AddPoint(event->position());
}

void CPointEditWnd::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) AddPoint(event->position());
}

void CPointEditWnd::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(Qt::black);
  for (const QPointF& p : m_points) painter.drawRect(QRectF(p.x() - 1, p.y() - 1, 2, 2));
  const int w = std::max(width(), 1);
  for (int s = 0; s < SegmentCount(); ++s) {
    const std::size_t k = 1 + 3 * static_cast<std::size_t>(s);
    for (int i = 0; i < w; ++i) {
      const QPointF p = Cubic(m_control[k], m_control[k + 1], m_control[k + 2], m_control[k + 3],
                              static_cast<double>(i) / w);
      painter.drawPoint(p);
    }
  }
}

void CPointEditWnd::ReducePoints(double threshold) {
  if (m_points.size() < 3) return;
  std::vector<bool> keep(m_points.size(), true);
  std::size_t ref = 0;
  double refDirection = kNoDirection;
  auto direction = [this](std::size_t from, std::size_t to) {
    return std::atan2(m_points[to].x() - m_points[from].x(), m_points[to].y() - m_points[from].y());
  };
  for (std::size_t i = 1; i < m_points.size(); ++i) {
    const double d = direction(ref, i);
    if (std::fabs(d - refDirection) < threshold) continue;  // skipped for now
    for (std::size_t j = ref + 1; j + 1 < i; ++j) keep[j] = false;
    ref = i - 1;
    refDirection = direction(ref, i);
  }
  for (std::size_t j = ref + 1; j + 1 < m_points.size(); ++j) keep[j] = false;
  std::vector<QPointF> kept;
  for (std::size_t i = 0; i < m_points.size(); ++i)
    if (keep[i]) kept.push_back(m_points[i]);
  m_points = std::move(kept);
  update();
}

QPointF CPointEditWnd::Cubic(const QPointF& p0, const QPointF& c1, const QPointF& c2, const QPointF& p1, double t) {
  const double u = 1.0 - t;
  return u * u * u * p0 + 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t * p1;
}

double CPointEditWnd::CurveY(const QPointF& p0, const QPointF& c1, const QPointF& c2, const QPointF& p1, double x) {
  if (x == p0.x()) return p0.y();
  const double span = p1.x() - p0.x();
  double t = span != 0.0 ? (x - p0.x()) / span : -1.0;
  if (!(t >= 0.0 && t <= 1.0)) {
    throw NonFatalException(__LINE__, __FILE__, u"", u"Error in the points to Bezier transformation");
  }
  double lower = 0.0, upper = 1.0;
  QPointF b = Cubic(p0, c1, c2, p1, t);
  for (int i = 0; i < 200 && std::fabs(b.x() - x) > kXTolerance && upper - lower > 1e-12; ++i) {
    if (b.x() > x) {
      upper = t;
      t = t - lower > 0.11 ? t - 0.1 : (lower + upper) / 2;
    } else {
      lower = t;
      t = upper - t > 0.11 ? t + 0.1 : (lower + upper) / 2;
    }
    b = Cubic(p0, c1, c2, p1, t);
  }
  return b.y();
}

double CPointEditWnd::SegmentError(const std::vector<QPointF>& points, int first, int last, const QPointF& p0,
                                   const QPointF& c1, const QPointF& c2, const QPointF& p1) const {
  if (first >= last) {
    LogMessage("#*&$*#&$*#&$*#&$*#  CRAP  *(#&*($&#*)$&#");
    return 0.0;
  }
  double sum = 0.0;
  for (int j = first; j <= last; ++j) {
    const double d = CurveY(p0, c1, c2, p1, points[j].x()) - points[j].y();
    sum += d * d;
  }
  return sum / (last - first);
}

void CPointEditWnd::OptimiseSegment(const std::vector<QPointF>& points, int first, int last, std::size_t k) {
  const QPointF s = m_control[k];
  QPointF& c1 = m_control[k + 1];
  QPointF& c2 = m_control[k + 2];
  const QPointF e = m_control[k + 3];
  if (c2.x() > e.x() || c1.x() < s.x()) LogMessage("Something fishy");
  auto error = [&] { return SegmentError(points, first, last, s, c1, c2, e); };
  double best = error();
  const double chord = Length(e - s);

  // The length of one handle: longer while the error drops, then shorter.
  auto tuneLength = [&](QPointF& handle, const QPointF& anchor) {
    const QPointF v = handle - anchor;
    const double length = Length(v);
    if (length <= 0.0) return;
    const QPointF unit = v / length;
    double bestLength = length;
    for (int i = 0; i < kMaxSteps && bestLength + kStep < chord - kStep; ++i) {
      handle = anchor + unit * (bestLength + kStep);
      const double err = error();
      if (err >= best) break;
      best = err;
      bestLength += kStep;
    }
    for (int i = 0; i < kMaxSteps && bestLength - kStep > kXTolerance; ++i) {
      handle = anchor + unit * (bestLength - kStep);
      const double err = error();
      if (err >= best) break;
      best = err;
      bestLength -= kStep;
    }
    handle = anchor + unit * bestLength;
  };
  tuneLength(c2, e);
  tuneLength(c1, s);

  // The direction of the end handle: turned while the error drops and it stays left of
  // the end point.
  for (const double turn : {kStep, -kStep}) {
    for (int i = 0; i < kMaxSteps; ++i) {
      const QPointF v = c2 - e;
      const double c = std::cos(turn), sn = std::sin(turn);
      const QPointF turned = e + QPointF(v.x() * c - v.y() * sn, v.x() * sn + v.y() * c);
      if (turned.x() > e.x()) break;
      const QPointF kept = c2;
      c2 = turned;
      const double err = error();
      LogMessage("Best Error = %f .. mse = %f", best, err);
      if (err >= best) {
        c2 = kept;
        break;
      }
      best = err;
    }
  }
  LogMessage("FOUND Best Error = %f .. mse = %f", best, best);
}

bool CPointEditWnd::FitBezier() { return FitBezier(m_points); }

bool CPointEditWnd::FitBezier(const std::vector<QPointF>& points) {
  m_control.clear();
  if (points.empty()) return false;
  const int n = static_cast<int>(points.size());
  m_control.push_back(points[0] - QPointF(0.05, 0.05));
  m_control.push_back(points[0]);
  bool rising = true;
  double previousSlope = 0.0;
  int segmentStart = 0;
  bool fitted = true;
  for (int i = 0; i < n; ++i) {
    double slope = previousSlope;  // the last point keeps the previous slope
    if (i + 1 < n) {
      const double dx = points[i + 1].x() - points[i].x();
      slope = dx != 0.0 ? (points[i + 1].y() - points[i].y()) / dx : previousSlope;
    }
    const bool reverses = rising ? slope < previousSlope : slope > previousSlope;
    if (reverses || i == n - 1) {
      const QPointF s = m_control.back();
      const QPointF e = points[i];
      const QPointF before = m_control[m_control.size() - 2];
      const double half = 0.5 * Length(e - s);
      const double theta = s.x() != before.x() ? std::atan((s.y() - before.y()) / (s.x() - before.x())) : 1.0;
      QPointF c1 = s + half * QPointF(std::cos(theta), std::sin(theta));
      c1.setX(std::min(c1.x(), e.x()));
      const double phi = std::atan(slope);
      const QPointF c2 = e - half * QPointF(std::cos(phi), std::sin(phi));
      const std::size_t k = m_control.size() - 1;
      m_control.push_back(c1);
      m_control.push_back(c2);
      m_control.push_back(e);
      try {
        OptimiseSegment(points, segmentStart, i, k);
        LogMessage("Error is %f", SegmentError(points, segmentStart, i, m_control[k], m_control[k + 1],
                                               m_control[k + 2], m_control[k + 3]));
      } catch (const NonFatalException&) {
        fitted = false;  // the record is in the log; the segment keeps its first handles
      }
      segmentStart = i;
      rising = previousSlope < slope;
    }
    previousSlope = slope;
  }
  const QPointF last = m_control.back();
  m_control.push_back(last + QPointF(50, 50));
  update();
  return fitted;
}
