// DissolveCurve: the operations that reshape the curve of a dissolve, and its presets.
//
// A curve is a tree of straight segments ordered by start position, covering 0 to 1;
// the level is the share of the incoming clip. The editing operations work on a copy of
// a dissolve's curve and hand the dissolve the new tree, so a render reading the old
// curve is never disturbed.
//
// Presets (".dsv" files and the quick store "temp.dsl" in the dissolves folder) are
// object archives holding the segment tree as their one root object.
#pragma once

#include <string>
#include <vector>

#include "base/Ptr.h"
#include "timeline/model/LinearDissolve.h"

struct CurvePoint {
  float x;
  float y;
};

namespace dissolve_curve {

/// The position tolerance of a click on a point.
constexpr double kTolerance = 0.05;

/// Sets the level at position u (0..1): moves a segment end within the tolerance (with
/// the neighbouring segment's end that meets it), else splits the segment there. An
/// empty curve becomes one segment (0, 1, level, 1). True when the curve changed.
bool SetLevel(DissolveSegments& curve, double u, double level);
/// Removes the point at (u, level): a segment starting there (at that level, within the
/// tolerance) or containing u merges into its predecessor; the first segment never
/// merges. True when the curve changed.
bool RemovePoint(DissolveSegments& curve, double u, double level);
/// The polyline through `points` (x rising, y downwards: level = 1 - y), from 0 to 1.
Ptr<DissolveSegments> FromPoints(const std::vector<CurvePoint>& points);
/// The curve reversed in time: (x0, x1, y0, y1) becomes (1 - x1, 1 - x0, y1, y0).
Ptr<DissolveSegments> Mirrored(const DissolveSegments& curve);
/// The segments' start points and the last segment's end point, with y = 1 - level.
std::vector<CurvePoint> ToPoints(const DissolveSegments& curve);

/// The dissolve's curve edited by `edit` on a copy; the copy replaces the curve when
/// `edit` answers true.
template <typename Edit>
bool EditCurve(LinearDissolve& dissolve, Edit&& edit) {
  const Ptr<DissolveSegments> current = dissolve.GetSegments();
  Ptr<DissolveSegments> copy = current ? current->Clone() : Ptr<DissolveSegments>(new DissolveSegments());
  if (!edit(*copy)) return false;
  dissolve.SetSegments(copy);
  return true;
}

/// Writes the curve as a preset (through a temporary file renamed into place); false
/// (logged) when it could not be written.
bool SavePreset(const DissolveSegments& curve, const std::u16string& path);
/// Reads a preset's curve; null when the file is missing, unreadable or holds no
/// well-formed curve (a segment out of 0..1, overlapping or not a segment).
Ptr<DissolveSegments> ReadPreset(const std::u16string& path);
/// Loads a preset into a dissolve, mirrored for a dissolve that plays its curve the
/// other way round; "File does not currently exist" for a missing file. True when
/// the curve was replaced.
bool LoadPreset(LinearDissolve& dissolve, const std::u16string& path);

}  // namespace dissolve_curve
