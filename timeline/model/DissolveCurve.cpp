/*
 * Edits, converts and stores a curve held as a tree of line segments keyed by start position,
 * where two neighbouring segments both hold a copy of the point they share. SetLevel and
 * RemovePoint find their segment through SegmentAt and write straight into it, so both copies of a
 * shared point have to change together, and the caller must pass a tree that no render is reading.
 * FromPoints, Mirrored and ReadPreset build new trees instead. LoadPreset takes the tree from
 * ReadPreset and hands it to the dissolve, turned round first if the dissolve is mirrored.
 */
#include "timeline/model/DissolveCurve.h"

#include <cmath>
#include <filesystem>

#include "base/Log.h"
#include "base/VException.h"
#include "platform/NativePath.h"
#include "platform/WinText.h"
#include "runtime/FileArchive.h"
#include "runtime/VUI.h"

namespace dissolve_curve {

namespace {

Ptr<VDissolveSegment> NewSegment(double x0, double x1, double y0, double y1) {
  return Ptr<VDissolveSegment>(new LinearSegment(float(x0), float(x1), float(y0), float(y1)));
}

/// The segment with the greatest start not above u, else the first.
Ptr<VDissolveSegment> SegmentAt(const DissolveSegments& curve, double u, SortedTreeBase::Position& position) {
  if (curve.IsEmpty()) return Ptr<VDissolveSegment>();
  // The search key carries u as its start; its other values are fillers.
  const Ptr<VDissolveSegment> key = NewSegment(u, 1.0, 0.0, 1.0);
  if (curve.Find(key, position)) return DissolveSegments::GetAt(position);
  const Ptr<VDissolveSegment> found = DissolveSegments::GetAt(position);
  // A u before the curve's start, such as -0.02, still gets the first segment, so a click just
  // outside can move the start point.
  if (found && double(found->startPos) > u) return curve.GetFirst(position);
  return found;
}

bool IsFirst(const DissolveSegments& curve, const Ptr<VDissolveSegment>& segment) {
  SortedTreeBase::Position position;
  return curve.GetFirst(position).get() == segment.get();
}

/// The segment before `segment`, or null for the first.
Ptr<VDissolveSegment> Predecessor(const DissolveSegments& curve, const Ptr<VDissolveSegment>& segment) {
  if (IsFirst(curve, segment)) return Ptr<VDissolveSegment>();
  SortedTreeBase::Position position;
  // Looking just below the start lands on the segment that ends there: for a start of 0.5 the
  // lookup is at 0.49999. The next line guards against getting the same segment back.
  const Ptr<VDissolveSegment> p = SegmentAt(curve, double(segment->startPos) - 0.00001, position);
  return p.get() == segment.get() ? Ptr<VDissolveSegment>() : p;
}

Ptr<VDissolveSegment> Successor(const DissolveSegments& curve, const Ptr<VDissolveSegment>& segment) {
  SortedTreeBase::Position position;
  if (!curve.Find(segment, position)) return Ptr<VDissolveSegment>();
  return curve.GetNext(position);
}

}  // namespace

bool SetLevel(DissolveSegments& curve, double u, double level) {
  if (curve.IsEmpty()) {
    curve.Insert(NewSegment(0.0, 1.0, level, 1.0));
    return true;
  }
  SortedTreeBase::Position position;
  const Ptr<VDissolveSegment> s = SegmentAt(curve, u, position);
  if (!s) return false;
  // The tolerance tests come before the range test, so u = 1.02 still moves the end point at 1.0,
  // while u = 1.2 is refused further down.
  if (std::fabs(u - double(s->startPos)) < kTolerance) {
    s->startValue = float(level);
    // The first segment's start is no shared point.
    if (const Ptr<VDissolveSegment> p = Predecessor(curve, s)) p->endValue = float(level);
    return true;
  }
  if (std::fabs(u - double(s->endPos)) < kTolerance) {
    s->endValue = float(level);
    // The neighbour's start is the same point on the curve; leaving it would make the level jump
    // there.
    if (const Ptr<VDissolveSegment> n = Successor(curve, s)) n->startValue = float(level);
    return true;
  }
  if (u < 0.0 || u > 1.0) return false;
  // The tail is built before the segment is shortened because it takes over the old end. Setting
  // 0.8 at 0.5 on (0, 1, 0, 1) gives (0, 0.5, 0, 0.8) and (0.5, 1, 0.8, 1).
  const Ptr<VDissolveSegment> tail = NewSegment(u, s->endPos, level, s->endValue);
  s->endPos = float(u);
  s->endValue = float(level);
  curve.Insert(tail);
  return true;
}

bool RemovePoint(DissolveSegments& curve, double u, double level) {
  SortedTreeBase::Position position;
  const Ptr<VDissolveSegment> s = SegmentAt(curve, u, position);
  if (!s) return false;
  if (std::fabs(u - double(s->startPos)) < kTolerance) {
    // Near a start the level must match too, so a click above or below the point removes nothing.
    if (std::fabs(level - double(s->startValue)) >= kTolerance) return false;
  } else if (std::fabs(u - double(s->endPos)) < kTolerance) {
    if (std::fabs(level - double(s->endValue)) < kTolerance) LogMessage("found point");
    return false;
  }
  const Ptr<VDissolveSegment> p = Predecessor(curve, s);
  if (!p) return false;  // the first segment has nothing to merge into
  SortedTreeBase::Position at;
  if (!curve.Find(s, at)) {
    try {
      ORVIX_THROW_NONFATAL(u"Dissolve Segment has gone missing somewhere!");
    } catch (const NonFatalException& e) {
      ReportNonFatalException(e);
    }
    return false;
  }
  // The predecessor is stretched over the removed segment so that no gap opens. With (0, 0.5, 0,
  // 0.8) and (0.5, 1, 0.8, 1), removing the point at 0.5 leaves (0, 1, 0, 1).
  p->endPos = s->endPos;
  p->endValue = s->endValue;
  curve.Remove(at);
  return true;
}

Ptr<DissolveSegments> FromPoints(const std::vector<CurvePoint>& points) {
  Ptr<DissolveSegments> curve(new DissolveSegments());
  if (points.empty()) return curve;
  // The curve starts at 0 whatever x the first point has, and ends at 1 whatever x the last one
  // has; just their y values count. A single point gives a flat curve.
  double x0 = 0.0, y0 = 1.0 - double(points.front().y);
  double lastX = double(points.front().x);
  for (size_t i = 1; i + 1 < points.size(); ++i) {
    const double x = double(points[i].x);
    // Inner points that do not advance, or that lie outside 0 to 1, are dropped, so no segment has
    // zero or negative width. After a point at 0.4, one at 0.3 is skipped and the next segment
    // still starts at 0.4.
    if (x <= lastX || x <= x0 || x >= 1.0) continue;
    const double y = 1.0 - double(points[i].y);
    curve->Insert(NewSegment(x0, x, y0, y));
    x0 = x;
    y0 = y;
    lastX = x;
  }
  curve->Insert(NewSegment(x0, 1.0, y0, 1.0 - double(points.back().y)));
  return curve;
}

Ptr<DissolveSegments> Mirrored(const DissolveSegments& curve) {
  Ptr<DissolveSegments> out(new DissolveSegments());
  SortedTreeBase::Position position;
  for (Ptr<VDissolveSegment> s = curve.GetFirst(position); position; s = curve.GetNext(position)) {
    // Positions and values both swap ends: (0, 0.25, 0, 0.8) becomes (0.75, 1, 0.8, 0).
    out->Insert(NewSegment(1.0 - double(s->endPos), 1.0 - double(s->startPos), s->endValue, s->startValue));
  }
  return out;
}

std::vector<CurvePoint> ToPoints(const DissolveSegments& curve) {
  std::vector<CurvePoint> points;
  SortedTreeBase::Position position;
  Ptr<VDissolveSegment> last;
  for (Ptr<VDissolveSegment> s = curve.GetFirst(position); position; s = curve.GetNext(position)) {
    points.push_back({s->startPos, 1.0f - s->startValue});
    last = s;
  }
  // Inner ends are left out because the next segment's start already gave that point; two segments
  // make three points, and an empty curve makes none.
  if (last) points.push_back({last->endPos, 1.0f - last->endValue});
  return points;
}

bool SavePreset(const DissolveSegments& curve, const std::u16string& path) {
  try {
    // A tree of its own: the archive numbers and keeps every object it stores.
    Ptr<DissolveSegments> copy = curve.Clone();
    FileArchive archive;
    archive.Create(true, path.c_str());
    archive.AddObject(Ptr<VObject>(copy));
    return archive.StoreAll();
  } catch (const VException&) {
    LogMessageW(u"Dissolve preset %s could not be written", path.c_str());
    return false;
  }
}

Ptr<DissolveSegments> ReadPreset(const std::u16string& path) {
  try {
    FileArchive archive;
    archive.Create(false, path.c_str());
    const Ptr<VObject> root = archive.GetNextObject();
    if (!root || !root->HasClassName("Sorted Tree")) return Ptr<DissolveSegments>();
    const auto* tree = dynamic_cast<SortedTree<Ptr<VObject>>*>(root.get());
    if (tree == nullptr) return Ptr<DissolveSegments>();
    Ptr<DissolveSegments> curve(new DissolveSegments());
    SortedTreeBase::Position position;
    for (Ptr<VObject> item = tree->GetFirst(position); position; item = tree->GetNext(position)) {
      auto* segment = dynamic_cast<VDissolveSegment*>(item.get());
      if (segment == nullptr) return Ptr<DissolveSegments>();
      // Written as positive comparisons, so a NaN position fails as well. One bad segment rejects
      // the whole preset instead of giving a partial curve.
      const bool inRange = segment->startPos >= 0.0f && segment->endPos <= 1.0f &&
                           segment->startPos <= segment->endPos && std::isfinite(segment->startValue) &&
                           std::isfinite(segment->endValue);
      if (!inRange) return Ptr<DissolveSegments>();
      // Clones keep the new curve's segments apart from the objects the archive read.
      curve->Insert(segment->Clone());
    }
    if (curve->IsEmpty()) return Ptr<DissolveSegments>();
    return curve;
  } catch (const VException&) {
    LogMessageW(u"Dissolve preset %s could not be read", path.c_str());
    return Ptr<DissolveSegments>();
  }
}

bool LoadPreset(LinearDissolve& dissolve, const std::u16string& path) {
  std::error_code ec;
  // The error_code overload reports a failed lookup as false instead of throwing, so it ends in
  // the same warning as a missing file.
  if (!std::filesystem::is_regular_file(plat::ToNativePath(path), ec)) {
    UserWarning(u"File does not currently exist");
    return false;
  }
  const Ptr<DissolveSegments> curve = ReadPreset(path);
  if (!curve) return false;
  dissolve.SetSegments(dissolve.IsMirrored() ? Mirrored(*curve) : curve);
  return true;
}

}  // namespace dissolve_curve
