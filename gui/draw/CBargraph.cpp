/*
 * Draws a vertical level meter made of one-line segments, with an optional peak segment, scale
 * labels, ticks and a label box. Layout turns percentages into pixels and fixes the segment count,
 * so it has to run before levels are set, because the setters clamp to that count. The setters
 * only store a request; DrawLevel consumes it and draws just the segments that change, while
 * DrawAll repaints everything from the state DrawLevel left. The scale marks, zone boundaries and
 * font are shared by the meters and guarded by one mutex.
 */
#include "gui/draw/CBargraph.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "base/Clock.h"
#include "base/Log.h"
#include "gui/draw/VDrawer.h"
#include "mixer/AudioProcessorMetering.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"

namespace {

using Mark = CBargraph::Mark;

// Copies at most nine characters and writes no terminator, so it relies on a new Mark having a
// zeroed label.
Mark MakeMark(float position, float level, const char16_t* label) {
  Mark m;
  m.position = position;
  m.level = level;
  for (int i = 0; i < 9 && label[i] != 0; ++i) m.label[i] = label[i];
  return m;
}

/// What every meter shares.
struct MeterShared {
  // Not recursive: LabelFont, GetMarks and GetZoneBoundaries each take it, so none of them may be
  // called while it is held.
  std::mutex lock;
  FontHandle font;
  Mark marks[CBargraph::kMaxMarks + 1];
  // True once SetupMarks has stored a processor's marks; DrawAll thins out only the initial ones.
  bool marksSet = false;
  // Negative means no boundaries are set, and ZoneOf then falls back on the marks.
  int zoneMid = -1, zoneHigh = -1;

  void InitialMarks() {
    const Mark initial[] = {MakeMark(2, -50, u"-50"),  MakeMark(13, -40, u"-40"), MakeMark(29, -30, u"-30"),
                            MakeMark(49, -20, u"-20"), MakeMark(62, -15, u"-15"), MakeMark(75, -10, u"-10"),
                            MakeMark(88, -5, u"-5"),   MakeMark(100, 0, u"0")};
    for (Mark& m : marks) m = Mark{};
    std::copy(std::begin(initial), std::end(initial), marks);
    marksSet = false;
    zoneMid = zoneHigh = -1;
  }
  // The first mark with a negative position ends the list, which is why the array is reset before
  // new marks are copied in.
  int Count() const {
    int n = 0;
    while (n < CBargraph::kMaxMarks && marks[n].position >= 0.0f) ++n;
    return n;
  }
  MeterShared() { InitialMarks(); }
};

MeterShared& Shared() {
  static MeterShared shared;
  return shared;
}

// Makes the font on first use, and again after ReleaseMeterResources has dropped it. The height
// follows from 6.5 * 96 / 72 = 8.67, rounded to 9.
FontHandle LabelFont() {
  MeterShared& s = Shared();
  std::lock_guard<std::mutex> hold(s.lock);
  // 6.5 points at 96 dots per inch, the plain sans face.
  if (!s.font) s.font = MakeLogicalFont("", 9, 400);
  return s.font;
}

int RoundHalfUp(double v) { return static_cast<int>(std::floor(v + 0.5)); }

constexpr uint32_t kBlack = 0xFF000000;

}  // namespace

CBargraph::CBargraph() {
  (void)LabelFont();
  Reset();
}

void CBargraph::ReleaseMeterResources() {
  MeterShared& s = Shared();
  std::lock_guard<std::mutex> hold(s.lock);
  s.font.reset();
}

void CBargraph::ResetMarks() {
  MeterShared& s = Shared();
  std::lock_guard<std::mutex> hold(s.lock);
  s.InitialMarks();
}

// The caller's array needs room for kMaxMarks entries. It receives a copy, so drawing can go on
// without the lock.
int CBargraph::GetMarks(Mark* marks) {
  MeterShared& s = Shared();
  std::lock_guard<std::mutex> hold(s.lock);
  const int n = s.Count();
  std::copy(s.marks, s.marks + n, marks);
  return n;
}

void CBargraph::GetZoneBoundaries(int& mid, int& high) {
  MeterShared& s = Shared();
  std::lock_guard<std::mutex> hold(s.lock);
  mid = s.zoneMid;
  high = s.zoneHigh;
}

void CBargraph::SetRectPercent(double x, double y, double width, double height) {
  m_x = x / 100.0;
  m_y = y / 100.0;
  m_width = width / 100.0;
  m_height = height / 100.0;
}

void CBargraph::SetLabel(const std::u16string& text, int flags, int channel) {
  m_label = text.substr(0, 16);
  m_flags = flags;
  m_channel = channel;
}

// The stored x and y are the bar's centre. Segments take every second row: a bar 81 pixels high
// has (81 - 1) / 2 = 40 of them, and segment 40 lies at baseline - 80, the top row. The label area
// is widened for whatever the flags ask for but kept inside the given area.
void CBargraph::Layout(const DRect& area) {
  const double w = area.Width(), h = area.Height();
  m_left = RoundHalfUp(w * (m_x - m_width / 2) + area.left);
  m_top = RoundHalfUp(h * (m_y - m_height / 2) + area.top);
  m_barHeight = static_cast<int>(h * m_height);
  m_barWidth = static_cast<int>(w * m_width);
  m_right = m_left + m_barWidth;
  m_segments = std::max(0, (m_barHeight - 1) / 2);
  m_baseline = m_top + m_barHeight - 1;
  m_centreX = (m_left + m_right) / 2;
  m_labelArea.left = std::max(area.left, m_left - ((m_flags & kLabelsLeft) ? 27 : 7));
  m_labelArea.right = std::min(area.right, m_right + ((m_flags & kLabelsRight) ? 27 : 7));
  m_labelArea.top = std::max(area.top, m_top - ((m_flags & kRoomAbove) ? 18 : 4));
  m_labelArea.bottom = std::min(area.bottom, m_baseline + ((m_flags & kLabelBox) ? 18 : 4));
  // A smaller bar may have fewer segments than were lit before.
  m_lit = std::min(m_lit, m_segments);
  m_peakShown = std::min(m_peakShown, m_segments);
}

// Replaces the scale for all meters, not just this one. The marks are gathered into a local array
// first, so the lock is held only while they are swapped in together with the zones.
void CBargraph::SetupMarks(const AudioProcessorMetering& meter, int segments) {
  const int count = segments < 40 ? 4 : 9;
  ScaleMarkIterator it;
  meter.BeginScaleMarks(it, segments, count);
  Mark taken[kMaxMarks + 1];
  int n = 0;
  int32_t pixel = 0;
  const char16_t* label = nullptr;
  float position = 0, level = 0;
  while (meter.NextScaleMark(it, pixel, label, &position, &level)) {
    if (n >= kMaxMarks) break;
    taken[n] = MakeMark(position, level, label != nullptr ? label : u"");
    ++n;
    if (n >= count + 1) {
      LogMessage("CBargraph::SetupMarks - To many labesl returned");
      break;
    }
  }
  meter.SetScaleZones(segments);
  const MeterZones zones = GetMeterZones();
  MeterShared& s = Shared();
  std::lock_guard<std::mutex> hold(s.lock);
  for (Mark& m : s.marks) m = Mark{};
  std::copy(taken, taken + n, s.marks);
  s.zoneMid = zones.lower;
  s.zoneHigh = zones.upper;
  s.marksSet = true;
}

// Returns -1 below -50 dB or for NaN, and all segments from 0 dB up. In between it interpolates
// from the mark below to the first mark at or above the level. With the initial marks, -25 dB lies
// between 29 and 49, giving 29 + 5 * 20 / 10 = 39; of 40 segments that is 39 * 40 / 101 = 15.4, so
// 15.
int CBargraph::SegmentsForLevel(double db, int segments) {
  if (std::isnan(db) || db < -50.0) return -1;
  if (db >= 0.0) return segments;
  Mark marks[kMaxMarks + 1];
  const int n = GetMarks(marks);
  double position = 100.0;
  for (int i = 0; i < n; ++i) {
    if (marks[i].level < db) continue;
    position = marks[i].position;
    if (i > 0 && marks[i].level != db) {
      const Mark& before = marks[i - 1];
      // The level difference is taken whole, as the scale's marks are.
      const int span = static_cast<int>(marks[i].level - before.level);
      if (span != 0) position = before.position + (db - before.level) * (marks[i].position - before.position) / span;
    }
    break;
  }
  // Dividing by 101 keeps position 100 short of a full bar: 40 segments give 39, and the last one
  // waits for 0 dB.
  return std::clamp(static_cast<int>(position * segments / 101.0), 0, segments);
}

// Returns 0, 1 or 2 from the bottom zone up; a segment exactly on a boundary belongs to the lower
// zone. On the initial marks with 40 segments, zone 1 starts at 31 and zone 2 at 36.
int CBargraph::ZoneOf(int i, int segments) {
  int mid = -1, high = -1;
  GetZoneBoundaries(mid, high);
  if (mid >= 0 && high >= 0) return i > high ? 2 : i > mid ? 1 : 0;
  Mark marks[kMaxMarks + 1];
  const int n = GetMarks(marks);
  const double red = n > 6 ? marks[6].position : 88.0, yellow = n > 5 ? marks[5].position : 75.0;
  if (i > segments * red / 100.0) return 2;
  if (i > segments * yellow / 100.0) return 1;
  return 0;
}

// A level below the scale becomes -1, which DrawLevel treats as no new level, so the bar falls
// gradually.
void CBargraph::SetLevelDb(double db) { m_newLevel = SegmentsForLevel(db, m_segments); }

void CBargraph::SetLevelSegments(int count) { m_newLevel = count < 0 ? -1 : std::min(count, m_segments); }

void CBargraph::SetPeakSegment(int segment) { m_peakRequested = segment < 0 ? -1 : std::min(segment, m_segments); }

double CBargraph::NowMs() {
  ClockSource& clock = CurrentClock();
  const int64_t frequency = clock.CounterFrequency();
  if (frequency <= 0) return static_cast<double>(clock.TickCount());
  // Whole milliseconds, as the counter is read at that resolution.
  return std::floor(static_cast<double>(clock.Counter()) / (static_cast<double>(frequency) / 1000.0));
}

void CBargraph::Reset() {
  m_lit = 0;
  m_newLevel = -1;
  m_peakShown = 0;
  m_peakRequested = -1;
  m_fallTime = 0;
  // Starts the fall clock now, so time before the reset does not count towards a fall.
  m_lastUpdate = NowMs();
}

void CBargraph::DrawSegment(VDrawer& drawer, int i, bool lit) {
  // Segments count from 1, so a peak of 0, meaning none, draws nothing.
  if (i < 1 || i > m_segments) return;
  const int y = m_baseline - 2 * i;
  drawer.Line(m_left, y, m_right, y, SegmentColour(i, lit));
}

void CBargraph::DrawLevel(VDrawer& drawer) {
  // Without a new level the bar falls: down to nothing, one segment each 32 ms.
  const bool given = m_newLevel >= 0;
  const int level = given ? m_newLevel : std::max(m_lit - 1, 0);
  const int peak = m_peakRequested < 0 ? 0 : m_peakRequested;
  const int target = std::min(level, m_segments);
  // Without a new level, target is just one below the lit count, enough to choose the falling
  // branch; a floor of 0 lets one late call drop several segments.
  const int floor = given ? target : 0;
  // Each level is used once; the next call falls unless a setter runs again.
  m_newLevel = -1;
  const double now = NowMs();
  // A clock that steps back adds nothing.
  m_fallTime += std::max(0.0, now - m_lastUpdate);
  m_lastUpdate = now;
  if (peak != m_peakShown && peak > target) DrawSegment(drawer, m_peakShown, false);
  if (m_lit < target) {
    for (int i = std::max(m_lit, 1); i <= target; ++i) DrawSegment(drawer, i, true);
    m_lit = target;
    m_fallTime = 0;
  } else if (m_lit > target) {
    // A falling bar stops at the level it falls to: it never shows less than it was given.
    while (m_fallTime > kFallMsPerSegment && m_lit > floor) {
      DrawSegment(drawer, m_lit, false);
      --m_lit;
      m_fallTime -= kFallMsPerSegment;
    }
    if (m_lit <= 0) m_fallTime = 0;
  } else {
    m_fallTime = 0;
  }
  m_peakShown = peak;
  // Drawn last, since a falling bar may just have darkened this segment.
  if (m_peakShown != 0) DrawSegment(drawer, m_peakShown, true);
}

// Neither consumes a pending level nor advances the fall.
void CBargraph::DrawAll(VDrawer& drawer) {
  if (!m_bordered) {
    drawer.FillRect(m_labelArea, kBlack);
  } else {
    const DRect frame{m_left - 1, m_top - 1, m_right + 1, m_baseline + 2};
    drawer.Rectangle(frame, kBlack);
    drawer.Line(frame.left - 1, frame.bottom, frame.left - 1, frame.top - 1, 0x46FFFFFF);
    drawer.Line(frame.left - 1, frame.top - 1, frame.right + 1, frame.top - 1, 0x46FFFFFF);
    drawer.Line(frame.right, frame.top, frame.right, frame.bottom + 1, 0x64000000);
    drawer.Line(frame.left - 1, frame.bottom, frame.right + 1, frame.bottom, 0x64000000);
  }
  drawer.DrawTriangles();  // the background goes under the segments
  for (int i = 1; i <= m_segments; ++i) DrawSegment(drawer, i, i <= m_lit);
  if (m_peakShown > m_lit) DrawSegment(drawer, m_peakShown, true);

  const FontHandle font = LabelFont();
  const uint32_t labelColour = m_bordered ? 0xFF464646 : 0xFFE6E6E6;
  Mark marks[kMaxMarks + 1];
  const int count = GetMarks(marks);
  bool marksSet = false;
  {
    MeterShared& s = Shared();
    std::lock_guard<std::mutex> hold(s.lock);
    marksSet = s.marksSet;
  }
  if ((m_flags & (kLabelsLeft | kTicksLeft | kLabelsRight | kTicksRight)) != 0 && count > 0) {
    // With 40 segments or so there is little height for text, so a label area under 66 pixels
    // shows only every second initial mark: -50, -30, -15 and -5.
    const bool everySecond = !marksSet && m_labelArea.Height() < 66;
    for (int k = 0; k < count; k += everySecond ? 2 : 1) {
      const Mark& m = marks[k];
      // Puts the mark on a segment's row: position 75 of 40 segments is segment 30, at baseline -
      // 60.
      const int row = m_baseline - 2 * static_cast<int>(m_segments * m.position / 100.0);
      const std::u16string label(m.label);
      if (m_flags & kLabelsLeft)
        drawer.DrawTextInRect(label, DRect{m_left - 25, row - 6, m_left - 5, row + 8}, 0, labelColour, font, true,
                              DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP);
      if (m_flags & kLabelsRight)
        drawer.DrawTextInRect(label, DRect{m_right, row - 6, m_right + 20, row + 8}, 0, labelColour, font, true,
                              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP);
      if (m_flags & kTicksLeft) drawer.Line(m_left - 4, row, m_left - 1, row, labelColour);
      if (m_flags & kTicksRight) drawer.Line(m_right + 1, row, m_right + 4, row, labelColour);
    }
  }
  if (m_flags & kLabelBox) {
    const DRect box{m_centreX - 8, m_baseline + 2, m_centreX + 8, m_baseline + 13};
    StudioModel& model = StudioModel::Instance();
    const bool started = model.IsStarted();
    uint32_t textColour = kBlack;
    // THRU_MODE is tested first and so wins over ARM when both are on. Neither is read until the
    // model has started.
    if (started && model.GetIntParameter(studio::MT_TRACK, m_channel, studio::THRU_MODE) != 0) {
      drawer.FillRectWithBorder(box, 0xFF4BFF4B, 0xFF008200);
    } else if (started && model.GetIntParameter(studio::MT_TRACK, m_channel, studio::ARM) != 0) {
      drawer.FillRectWithBorder(box, 0xFFFF5050, 0xFFB43737);
    } else {
      drawer.FillRect(box, kBlack);
      textColour = 0xFFE6E6E6;
    }
    DRect text = box;
    // Moving both edges shifts a single character one pixel right without changing the box width.
    if (m_label.size() == 1) {
      ++text.left;
      ++text.right;
    }
    drawer.DrawTextInRect(m_label, text, 0, textColour, font, true, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  drawer.DrawTriangles();
  drawer.DrawLines();
}
