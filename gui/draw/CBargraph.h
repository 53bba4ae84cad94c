// One vertical segment level meter of a meter section: it is not a window. Its owner
// places it in percent of the section's area, gives it a label and a channel, feeds it a
// level each display cycle and has it drawn through a drawer. The bar is a column of
// segments two pixels apart (segment i on the row baseline - 2i), lit from the bottom in
// three colour zones (green, yellow, red); a held peak segment stays lit above the bar,
// and a falling level drops one segment every 32 ms. A dB scale with its labels may
// stand on either side, and a label box under the bar shows the channel's record state.
//
// The mark table (where each dB mark stands on the bar) and the zone boundaries are the
// process's, shared by every meter; the metering processor's scale replaces them
// (SetupMarks). No Qt here: drawing goes through VDrawer.
#pragma once

#include <cstdint>
#include <string>

#include "gui/draw/CAccelDrawing.h"
#include "gui/draw/DSurface.h"
#include "gui/draw/TextRecord.h"

class AudioProcessorMetering;
class VDrawer;

class CBargraph {
 public:
  // Style flags of SetLabel.
  static constexpr int kLabelsLeft = 1;
  static constexpr int kTicksLeft = 2;
  static constexpr int kLabelsRight = 4;
  static constexpr int kTicksRight = 8;
  static constexpr int kRoomAbove = 16;
  static constexpr int kLabelBox = 32;

  static constexpr int kMaxMarks = 10;
  static constexpr double kFallMsPerSegment = 32.0;

  /// One mark of the scale: where it stands (percent of the meter's height), its level
  /// in dB and its label.
  struct Mark {
    float position = -1.0f;  // negative: the end of the table
    float level = 0.0f;
    char16_t label[10] = {};
  };

  // Segment colours (alpha, red, green, blue) by zone.
  static constexpr uint32_t kDark[3] = {0xFF0F3C0F, 0xFF373C0F, 0xFF3C0F0F};
  static constexpr uint32_t kBright[3] = {0xFF32EB32, 0xFFD2EB32, 0xFFEB3232};

  CBargraph();
  CBargraph(const CBargraph&) = delete;
  CBargraph& operator=(const CBargraph&) = delete;

  /// Frees what the meters share (the label font); the next meter made makes it again.
  static void ReleaseMeterResources();
  /// Back to the first mark table and no zone boundaries (for tests and the tool).
  static void ResetMarks();
  /// The mark table in force, up to kMaxMarks entries; the number of marks.
  static int GetMarks(Mark* marks);
  /// The zone boundaries (segment numbers), -1 each while not set.
  static void GetZoneBoundaries(int& mid, int& high);

  /// The meter's rectangle in percent of the section's area: its centre and its size.
  void SetRectPercent(double x, double y, double width, double height);
  /// The label text (16 characters kept), the style flags and the channel whose record
  /// state the label box shows.
  void SetLabel(const std::u16string& text, int flags, int channel);
  void SetBordered(bool bordered) { m_bordered = bordered; }
  /// The mode value the section gives its meters (kept, not drawn).
  void SetMode(int mode) { m_mode = mode; }
  int GetMode() const { return m_mode; }

  /// The pixel geometry in `area`.
  void Layout(const DRect& area);
  int GetSegmentCount() const { return m_segments; }
  /// The area the meter may paint, scale and labels included.
  const DRect& GetLabelArea() const { return m_labelArea; }
  /// The bar: left, top, right and the bottom segment's row (baseline).
  int Left() const { return m_left; }
  int Top() const { return m_top; }
  int Right() const { return m_right; }
  int Baseline() const { return m_baseline; }
  int CentreX() const { return m_centreX; }

  /// Replaces the mark table and the zone boundaries from the metering processor's scale
  /// for `segments` segments: 4 marks below 40 segments, else 9.
  static void SetupMarks(const AudioProcessorMetering& meter, int segments);

  /// The level to show at the next DrawLevel, in dB: the segments it lights (0 dB and
  /// more: all; below -50 dB: none, so the bar falls).
  void SetLevelDb(double db);
  void SetLevelSegments(int count);
  void SetPeakSegment(int segment);
  /// The segments `db` lights on a meter of `segments` segments (-1: none).
  static int SegmentsForLevel(double db, int segments);
  /// The zone (0 green, 1 yellow, 2 red) of segment `i` of `segments`.
  static int ZoneOf(int i, int segments);
  /// The colour segment `i` is drawn in, lit or not.
  uint32_t SegmentColour(int i, bool lit) const { return (lit ? kBright : kDark)[ZoneOf(i, m_segments)]; }

  /// One display cycle: only the segments that change are drawn.
  void DrawLevel(VDrawer& drawer);
  /// The whole meter: background, every segment, the scale and the label box.
  void DrawAll(VDrawer& drawer);
  /// No level, nothing lit, no peak; the fall starts again.
  void Reset();

  int GetLitCount() const { return m_lit; }
  int GetShownPeak() const { return m_peakShown; }
  int GetChannel() const { return m_channel; }
  const std::u16string& GetLabelText() const { return m_label; }
  int GetFlags() const { return m_flags; }
  double CentreXPercent() const { return m_x * 100.0; }
  double WidthPercent() const { return m_width * 100.0; }

 private:
  void DrawSegment(VDrawer& drawer, int i, bool lit);
  static double NowMs();

  double m_x = 0, m_y = 0, m_width = 0, m_height = 0;
  DRect m_labelArea;
  int m_flags = 0;
  int m_centreX = 0, m_baseline = 0, m_barHeight = 0, m_barWidth = 0;
  int m_left = 0, m_top = 0, m_right = 0;
  int m_segments = 0;
  int m_lit = 0;
  int m_newLevel = -1;
  int m_peakShown = 0;
  int m_peakRequested = -1;
  double m_lastUpdate = 0;
  double m_fallTime = 0;
  int m_channel = 0;
  std::u16string m_label;
  bool m_bordered = false;
  int m_mode = 0;
};
