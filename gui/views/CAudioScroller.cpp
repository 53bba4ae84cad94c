/*
 * Turns level profiles into a scrolling waveform with a ruler, a play-head line and text labels.
 * InitialBufFil fills the whole ring and bufFill then replaces columns at one end of it; both map
 * the levels, store them in the histories, colour the columns by clip and draw them with
 * m_fillDevice. CreateScrollSurfaces has to come first, since it sizes the arrays and makes the
 * textures and the fill device. The fills hold m_surfaceLock and Redraw holds m_fillLock; where
 * one thread holds both, m_surfaceLock is taken first. Redraw shows nothing until an initial fill
 * has set m_filled.
 */
#include "gui/views/CAudioScroller.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "base/Log.h"
#include "base/SDebug.h"
#include "gui/draw/CAccelDrawing_DirectX7.h"
#include "gui/views/DrawingColours.h"
#include "runtime/TimeDomain.h"
#include "runtime/Timecode.h"
#include "timeline/model/PlaylistClip.h"
#include "timeline/model/VClip.h"

namespace {


// Fills read the mapping type as they run and store the mapped levels, so a change touches later
// fills only; columns already in the histories keep the old mapping.
std::atomic<int> g_levelMappingType{0};
// DrawColumns reads this switch, so RedrawWithClips applies a change to the whole ring without new
// levels.
std::atomic<bool> g_scrollersAsOutline{true};

constexpr uint32_t kAudioPlayHeadColour = 0xFF0096F0;
constexpr uint32_t kRecordOutlineColour = 0xFFFF0000;
constexpr int kStripChunk = 2000;  // points a line strip takes at once
constexpr int kNumberFontHeight = 16, kInfoFontHeight = 14;
constexpr uint32_t kNameColour = 0xFFFFFF00;

// Multiplies in int so that the product cannot wrap before it is clamped: 20000 with factor 2
// gives 40000 and comes back as 32767.
int16_t SaturatingScale(int16_t v, int factor) {
  const int r = int(v) * factor;
  return static_cast<int16_t>(std::clamp(r, -32768, 32767));
}

// Zero stands for no usable rate, and DrawRuler then leaves the ruler without marks.
double SampleRateOfDomain() {
  if (!g_pTimeDomain || g_pTimeDomain->GetSampleRateDenominator() == 0) return 0;
  return double(g_pTimeDomain->GetSampleRateNumerator()) / g_pTimeDomain->GetSampleRateDenominator();
}

// Zero here costs the ruler its frame dots only; the second and minute marks need just the sample
// rate.
double FrameRateOfDomain() {
  if (!g_pTimeDomain) return 0;
  const FrameRate rate = g_pTimeDomain->GetFrameRate();
  if (rate.GetDenominator() == 0) return 0;
  return double(rate.GetNumerator()) / rate.GetDenominator();
}

}  // namespace

namespace ScrollerLevelMapping {

const char* TypeName(int type) {
  static const char* const kNames[kTypeCount] = {"LIN_HI", "LIN_MID", "LIN_LOW", "LOG", "HI_LOG", "MID_LOG", "LO_LOG"};
  return type >= 0 && type < kTypeCount ? kNames[type] : "";
}

// Lifts quiet levels more than loud ones. Below k, about 2702, the result is v to the power 1.24;
// above it the result is v to the power 0.24 times k. The two parts meet at k, and k is set so
// that 32767 maps onto itself. Level 100 becomes 301, and a negative level counts as 0.
int16_t Knee(int16_t level) {
  static const double k = 32767.0 / std::pow(32767.0, 0.24);
  const double v = std::max<int>(level, 0);
  const double f = v < k ? std::pow(v, 0.24) * v : std::pow(v, 0.24) * k;
  return static_cast<int16_t>(std::min(f, 32767.0));
}

// Types 0 to 2 scale both arrays alike, type 3 bends both with Knee, and types 4 to 6 scale b but
// bend a. With type 5 a level of 100 becomes 200 in b and 301 in a.
bool ProfileLevelMapping(int type, int count, int16_t* a, int16_t* b) {
  if (!a || !b) {
    LogMessage("ScrollerLevelMapping::ProfileLevelMapping - Invlid pointer passed");
    return false;
  }
  if (type < 0 || type >= kTypeCount) {
    LogMessage("ScrollerLevelMapping::ProfileLevelMapping - Invalid type passed in");
    return true;
  }
  static const int kUpperFactor[kTypeCount] = {1, 2, 4, 0, 1, 2, 4};  // 0: knee
  for (int i = 0; i < count; ++i) {
    const int f = kUpperFactor[type];
    b[i] = f == 0 ? Knee(b[i]) : SaturatingScale(b[i], f);
    a[i] = type >= 3 ? Knee(a[i]) : SaturatingScale(a[i], f);
  }
  return true;
}

int GetType() { return g_levelMappingType.load(); }
void SetType(int type) { g_levelMappingType.store(type); }
bool GetOutlines() { return g_scrollersAsOutline.load(); }
void SetOutlines(bool on) { g_scrollersAsOutline.store(on); }

}  // namespace ScrollerLevelMapping

CAudioScroller::CAudioScroller(Ptr<CAccelDrawing> device, const DSurface& target) : CScroller(device, target) {}

// Inside a destructor the virtual call resolves to this class's own Cleanup. The base destructor
// does no cleanup, so the release has to start here.
CAudioScroller::~CAudioScroller() { Cleanup(false); }

// Leaves the strip unfilled with all its size-dependent state made anew. The histories survive
// when the ring length stays the same, which lets RedrawWithClips paint the new surfaces without
// fetching levels; a new length sets them to 0.
bool CAudioScroller::CreateScrollSurfaces(int x, int y, int width, int height) {
  m_filled = false;
  std::lock_guard<std::recursive_mutex> s(m_surfaceLock);
  ScrollDrawingDebug().Debug("\nCreating Audio Scroll surfaces\n");
  // Cleanup takes m_surfaceLock again while it is held here, which works because the mutex is
  // recursive.
  Cleanup(true);
  if (!CScroller::CreateScrollSurfaces(x, y, width, height)) return false;
  if (!m_playHead.CreateTexture(1, height, true, 4)) {
    LogMessage("Failed to create playHeadTexture\n");
    return false;
  }
  m_playHead.Fill(kAudioPlayHeadColour, nullptr);
  if (!CreateTextSurfaces()) return false;
  if (!m_ruler.CreateTexture(width, 3, true, 0)) {
    LogMessage("Failed to create playHeadTexture\n");
    return false;
  }
  // The scroll surfaces must exist by now, because the device is made from the first of them. If
  // that fails, the fills share m_device.
  if (!m_fillDevice) {
    // The fills draw with a device of their own: the display thread's frame never waits on them.
    Ptr<CAccelDrawing_DirectX7> own = CAccelDrawing_DirectX7::MakeDisplayDevice(DSurface(m_surfaces[0].Surface()));
    m_fillDevice = own ? Ptr<CAccelDrawing>(own) : m_device;
  }
  // Every per-column array follows the ring's length (a window of any width fits).
  const std::size_t ring = std::size_t(m_ringLength);
  if (m_historyA.size() != ring) {
    m_historyA.assign(ring, 0);
    m_historyB.assign(ring, 0);
  }
  m_workA.assign(ring, 0);
  m_workB.assign(ring, 0);
  m_colours.assign(ring, 0);
  // The extra entries leave room for the joining point that DrawColumns and bufFill_Record put in
  // front of the columns.
  m_upperPoints.assign(ring + 2, DPoint{});
  m_lowerPoints.assign(ring + 2, DPoint{});
  m_pointColours.assign(ring + 2, 0);
  DrawRuler();
  ScrollDrawingDebug().Debug("Finished creating audio scroll surfaces\n\n");
  return true;
}

// Spaces the marks by time, from the middle outwards. At 48000 samples a second and 240 samples a
// pixel, a second is 200 pixels, a minute 12000, and a frame at 25 a second is 8. A kind of mark
// that would stand too close together is left out, and minute marks also need a minute to be
// shorter than half the width.
void CAudioScroller::DrawRuler() {
  if (!m_ruler.Surface()) return;
  m_ruler.Fill(0xFF000000, nullptr);
  const int w = m_ruler.Width();
  const double rate = SampleRateOfDomain(), frames = FrameRateOfDomain();
  if (!(m_samplesPerPixel > 0) || !(rate > 0) || !m_fillDevice) return;
  const double s = rate / m_samplesPerPixel, m = rate * 60 / m_samplesPerPixel;
  const double f = frames > 0 ? s / frames : 0;
  // Redraw centres the ruler and puts the play-head line one pixel left of the middle, so with no
  // play-head offset this mark and the line share a column.
  const int c = w / 2 - 1;
  if (m_fillDevice->SetRenderTarget(m_ruler, nullptr) == 0) return;
  // The step stays fractional and only the drawn position is rounded, so rounding errors do not
  // add up along the ruler.
  const auto each = [&](double step, auto&& draw) {
    if (!(step > 0)) return;
    for (double x = c; x < w; x += step) draw(int(x + 0.5));
    for (double x = c - step; x >= 0; x -= step) draw(int(x + 0.5));
  };
  if (f > 4) each(f, [&](int x) { m_fillDevice->AddPoint(DPoint{x, 1}, 0xFFC8C8C8); });
  if (s >= 8) each(s, [&](int x) { m_fillDevice->AddLine(x, 0, x, 3, 0xFFFFFFFF); });
  if (w / 2 > m && m > 4)
    each(m, [&](int x) {
      for (int row = 0; row < 3; ++row) m_fillDevice->AddLine(x - 2, row, x + 3, row, 0xFFFFFFFF);
    });
  m_fillDevice->DrawAll();
  m_fillDevice->DrawPoints();
  m_fillDevice->RestoreRenderTarget();
}

// Scales to d - 1 at most so that a full level stays on the surface: with a height of 100, level
// 32767 gives 49 and the outline reaches rows 1 and 99.
int CAudioScroller::HalfHeight(int16_t level) const {
  const int d = m_height / 2;
  return static_cast<int>(std::lround(std::max<int>(level, 0) / 32767.0 * (d - 1)));
}

// An index outside the ring reads as 0, the same value as a gap.
uint32_t CAudioScroller::ColumnColour(int column) const {
  return column >= 0 && column < int(m_colours.size()) ? m_colours[std::size_t(column)] : 0;
}

void CAudioScroller::ColourColumns(const Ptr<SimplePlaylist>& clips, const SAMPLE64& start, int count,
                                   int ringColumn) {
  // Every column inside a clip takes the clip's colour, every column of a gap 0.
  const int ring = int(m_colours.size());
  if (ring <= 0) return;
  count = std::min(count, ring);
  // Wraps at the ring's end; the second addition of ring keeps a negative index in range.
  const auto at = [&](int i) -> uint32_t& { return m_colours[std::size_t(((ringColumn + i) % ring + ring) % ring)]; };
  // Clearing first means that a missing playlist or an unset scale leaves the run as a gap and not
  // in its old colours.
  for (int i = 0; i < count; ++i) at(i) = 0;
  if (!clips || !(m_samplesPerPixel > 0)) return;
  const uint32_t fallback = ActiveDrawingColours().profileColour | 0xFF000000;
  int i = 0;
  while (i < count) {
    const SAMPLE64 t = start + SAMPLE64(i * m_samplesPerPixel);
    SAMPLE64 offset, remaining;
    const Ptr<PlaylistClip> entry = clips->GetClipAtTime(t, &offset, &remaining, nullptr, nullptr);
    uint32_t colour = 0;
    if (entry) {
      const Ptr<VClip>& clip = entry->GetClip();
      colour = clip ? clip->GetColour() : 0;
      // A clip without a colour of its own is drawn in the profile colour.
      colour = colour == 0 ? fallback : (colour | 0xFF000000);
    }
    // One lookup serves a whole run of columns: 1000 samples remaining at 240 a pixel colour 4
    // columns at once. The minimum of 1 keeps the loop moving when less than a pixel remains.
    const int span = std::max(1, int(remaining.IsDefined() ? remaining.GetSamples() / m_samplesPerPixel : 1));
    for (int k = 0; k < span && i < count; ++k, ++i) at(i) = colour;
  }
}

// Reads the histories and m_colours, so both must be up to date before the call, and the caller
// clears the old pixels. The run must lie on the one given surface, since subtracting base turns a
// ring column into a surface pixel: with surfaces 100 wide, column 130 is pixel 30 of the second.
bool CAudioScroller::DrawColumns(int surface, int firstColumn, int count, int previous) {
  if (count <= 0) return true;
  const int w1 = m_surfaceRects[0].Width();
  const int base = surface == 0 ? 0 : w1;
  DTexture& texture = m_surfaces[surface];
  if (!texture.Surface() || !m_fillDevice) return false;
  if (m_fillDevice->SetRenderTarget(texture, nullptr) == 0) return false;
  const int d = m_height / 2;
  const auto colourOf = [&](int column) { return ColumnColour(column); };
  if (ScrollerLevelMapping::GetOutlines()) {
    int n = 0;
    // When the run starts at the surface's left edge this point lies at x = -1, just outside it,
    // which carries the line over the seam from the other surface.
    if (previous >= 0) {
      const int x = firstColumn - base - 1;
      m_upperPoints[0] = DPoint{x, d - HalfHeight(m_historyB[std::size_t(previous)])};
      m_lowerPoints[0] = DPoint{x, d + HalfHeight(m_historyA[std::size_t(previous)])};
      m_pointColours[0] = colourOf(firstColumn);
      n = 1;
    }
    for (int i = 0; i < count; ++i) {
      const int c = firstColumn + i;
      m_upperPoints[std::size_t(n)] = DPoint{c - base, d - HalfHeight(m_historyB[std::size_t(c)])};
      m_lowerPoints[std::size_t(n)] = DPoint{c - base, d + HalfHeight(m_historyA[std::size_t(c)])};
      m_pointColours[std::size_t(n)] = colourOf(c);
      ++n;
    }
    // Neighbouring strips share a point so that the outline has no break: 4500 points go out as 0
    // to 1999, 1999 to 3998 and 3998 to 4499. A single point draws nothing.
    for (int from = 0; from < n - 1; from += kStripChunk - 1) {
      const int k = std::min(kStripChunk, n - from);
      m_fillDevice->DrawLineStrip(&m_upperPoints[std::size_t(from)], k, &m_pointColours[std::size_t(from)]);
      m_fillDevice->DrawLineStrip(&m_lowerPoints[std::size_t(from)], k, &m_pointColours[std::size_t(from)]);
    }
  } else {
    for (int i = 0; i < count; ++i) {
      const int c = firstColumn + i;
      const uint32_t colour = colourOf(c);
      if ((colour >> 24) == 0) continue;
      // The line ends one past the lower level, so a silent column inside a clip still gets a line
      // of length 1.
      m_fillDevice->AddLine(c - base, d - HalfHeight(m_historyB[std::size_t(c)]), c - base,
                            d + HalfHeight(m_historyA[std::size_t(c)]) + 1, colour);
    }
    m_fillDevice->DrawLines();
  }
  m_fillDevice->RestoreRenderTarget();
  return true;
}

// Lays the levels out so that start plus GetCentreOffsetSamples stands at the middle of the view.
// With two surfaces of 100 columns, level 0 goes to column 150 and level 100 wraps round to column
// 50, the middle, which leaves 50 columns in reserve on either side for scrolling.
bool CAudioScroller::InitialBufFil(const int16_t* levels, int count, const SAMPLE64& start,
                                   const Ptr<SimplePlaylist>& clips) {
  m_filled = false;
  std::lock_guard<std::recursive_mutex> s(m_surfaceLock);
  if (!m_surfaces[0].Surface() || !m_surfaces[1].Surface()) {
    LogMessage("CAudioScroller::InitialBufFil - scroll surfaces have not been created\n");
    return false;
  }
  DrawRuler();
  const int ring = m_ringLength;
  if (!levels || count < ring) {
    LogMessage("CAudioScroller::InitialBufFil - Not enough samples where passed in\n");
    return false;
  }
  const int w1 = m_surfaceRects[0].Width(), w2 = m_surfaceRects[1].Width();
  // The surfaces are wiped below, so the next record fill must not join its outline to the old
  // last point.
  m_recordRestart = true;
  // The layout below counts on surface 0 standing at the left edge of the view again.
  ResetStripPositions();
  m_scrollTime = start + SAMPLE64(int64_t(GetCentreOffsetSamples()));
  m_writeIndex = (w1 + w2 / 2) % ring;
  // Starts as the ring column at the middle of the view; bufFill_Record works out the play head's
  // column from it.
  m_accumulatedScroll = w1 / 2;
  std::copy(levels, levels + ring, m_workA.begin());
  std::copy(levels, levels + ring, m_workB.begin());
  ScrollerLevelMapping::ProfileLevelMapping(ScrollerLevelMapping::GetType(), ring, m_workA.data(), m_workB.data());
  for (int i = 0; i < ring; ++i) {
    const std::size_t c = std::size_t((m_writeIndex + i) % ring);
    m_historyA[c] = m_workA[std::size_t(i)];
    m_historyB[c] = m_workB[std::size_t(i)];
  }
  ColourColumns(clips, start, ring, m_writeIndex);
  m_surfaces[0].Fill(0, nullptr);
  m_surfaces[1].Fill(0, nullptr);
  DrawColumns(0, 0, w1, -1);
  DrawColumns(1, w1, w2, w1 - 1);
  // From here on m_writeIndex is the column of m_heldFirst, the earliest time held, and bufFill
  // moves the two together.
  m_heldFirst = start;
  m_heldLast = start + SAMPLE64(int64_t(std::llround(ring * m_samplesPerPixel)));
  // Worked out again because it depends on the samples per pixel, which may have changed since
  // SetPlayheadOffset stored it.
  m_playheadTimeOffset = SAMPLE64(m_playheadOffset * m_samplesPerPixel);
  m_labelClip = Ptr<VClip>();  // the labels are written for this fill's clip anew
  UpdateClipLabels(clips);
  m_filled = true;
  return true;
}

// Replaces count columns at one end of the held range. The levels must adjoin that range, from
// m_heldLast on going forwards or up to m_heldFirst going backwards, because time is used only to
// find clip colours and the held times simply move by count.
bool CAudioScroller::bufFill(const int16_t* levels, int count, const SAMPLE64& time, const Ptr<SimplePlaylist>& clips,
                             bool backwards) {
  std::lock_guard<std::recursive_mutex> s(m_surfaceLock);
  const int ring = m_ringLength;
  if (ring <= 0 || !levels || count <= 0) return false;
  // The limit equals the count that GetFillRange gives. A larger run blanks both surfaces but
  // leaves the histories, colours and held times as they were.
  if (count > ring / 2) {
    std::string name(m_name.begin(), m_name.end());
    LogMessage("CAudioScroller::bufFill - To many profiles where passed in for track %s.  Not doing\n", name.c_str());
    LogMessage("\t\tAmount passed in = %d", count);
    m_surfaces[0].Fill(0, nullptr);
    m_surfaces[1].Fill(0, nullptr);
    return false;
  }
  std::copy(levels, levels + count, m_workA.begin());
  std::copy(levels, levels + count, m_workB.begin());
  ScrollerLevelMapping::ProfileLevelMapping(ScrollerLevelMapping::GetType(), count, m_workA.data(), m_workB.data());
  // Going backwards the index moves before the write, so that it names the earliest column
  // afterwards; going forwards it moves once the columns are drawn. In a ring of 200, index 10 and
  // 30 levels give 180, and the run covers columns 180 to 199 and 0 to 9.
  if (backwards) {
    m_writeIndex -= count;
    if (m_writeIndex < 0) m_writeIndex += ring;
  }
  for (int i = 0; i < count; ++i) {
    const std::size_t c = std::size_t((m_writeIndex + i) % ring);
    m_historyA[c] = m_workA[std::size_t(i)];
    m_historyB[c] = m_workB[std::size_t(i)];
  }
  ColourColumns(clips, time, count, m_writeIndex);
  const int w1 = m_surfaceRects[0].Width();
  int column = m_writeIndex, left = count;
  // Each pass stays on one surface. With surfaces of 100 columns, 30 columns from 190 on become
  // pixels 90 to 99 of the second surface and then 0 to 19 of the first.
  while (left > 0) {
    const int surface = column < w1 ? 0 : 1;
    const int end = surface == 0 ? w1 : ring;
    const int n = std::min(left, end - column);
    const int base = surface == 0 ? 0 : w1;
    const DRect area{column - base, 0, column - base + n, m_height};
    m_surfaces[surface].Fill(0, &area);
    // The ring's last column comes before column 0, so the outline carries on across the wrap.
    const int previous = column == 0 ? ring - 1 : column - 1;
    if (!DrawColumns(surface, column, n, previous)) {
      LogMessage("CAudioScroller::bufFill - Failed to SetRenderTarget");
      return false;
    }
    column = (column + n) % ring;
    left -= n;
  }
  if (!backwards) m_writeIndex = (m_writeIndex + count) % ring;
  const SAMPLE64 moved(int64_t(std::llround(count * m_samplesPerPixel)));
  if (backwards) {
    m_heldFirst -= moved;
    m_heldLast -= moved;
  } else {
    m_heldFirst += moved;
    m_heldLast += moved;
  }
  UpdateClipLabels(clips);
  return true;
}

// Refuses when the histories do not match the ring length, as after Cleanup(false), which empties
// them.
bool CAudioScroller::RedrawWithClips(const Ptr<SimplePlaylist>& clips) {
  std::lock_guard<std::recursive_mutex> s(m_surfaceLock);
  const int ring = m_ringLength;
  if (ring <= 0 || int(m_historyA.size()) != ring || !m_surfaces[0].Surface() || !m_surfaces[1].Surface()) return false;
  // The strip comes back where it stood before the surfaces were made again.
  m_positions[0] = m_previousPositions[0];
  m_positions[1] = m_previousPositions[1];
  if (m_heldFirst.IsDefined()) ColourColumns(clips, m_heldFirst, ring, m_writeIndex);
  const int w1 = m_surfaceRects[0].Width(), w2 = m_surfaceRects[1].Width();
  m_surfaces[0].Fill(0, nullptr);
  m_surfaces[1].Fill(0, nullptr);
  const bool drawn = DrawColumns(0, 0, w1, ring - 1) && DrawColumns(1, w1, w2, w1 - 1);
  // Forgetting the clip makes UpdateClipLabels write the texts again; otherwise it would return
  // early for the same clip and leave newly made labels empty.
  m_labelClip = Ptr<VClip>();
  UpdateClipLabels(clips);
  return drawn;
}

bool CAudioScroller::CreateTextSurfaces() {
  int w = 0, h = 0;
  StripLabel::Measure(u" Track 000 ", kNumberFontHeight, w, h);
  if (!m_nameLabel.Create(w + 1, h + 1, kNumberFontHeight)) {
    LogMessage("CAudioScroller::CreateTextSurfaces - Failed to create trackNumTexture");
    return false;
  }
  ScrollDrawingDebug().Debug("trackNumTexture: %dx%d\n", w + 1, h + 1);
  // Only the height of this sample text is used; the widths come from the table below.
  StripLabel::Measure(u" Track 000 ", kInfoFontHeight, w, h);
  struct Info {
    StripLabel& label;
    int width;
    const char* name;
  } infos[] = {{m_topInfo, 100, "topInfoTexture"}, {m_topRightInfo, 300, "topRightInfoTexture"},
               {m_bottomInfo, 100, "bottomInfoTexture"}};
  for (Info& info : infos) {
    if (!info.label.Create(info.width, h + 1, kInfoFontHeight)) {
      LogMessage("CAudioScroller::CreateTextSurfaces - Failed to create %s", info.name);
      return false;
    }
    ScrollDrawingDebug().Debug("%s: %dx%d\n", info.name, info.width, h + 1);
  }
  // The name label has just been made again, so the name must be written into it once more.
  UpdateNameTexture();
  return true;
}

bool CAudioScroller::UpdateNameTexture() {
  if (!m_nameLabel.IsCreated()) return false;
  m_nameLabel.Clear();
  if (!m_name.empty()) m_nameLabel.Write(m_name, 0, 1, kNameColour);
  return true;
}

// The play head's time is the scroll time plus the play-head offset in samples, so both must be
// current before the call.
void CAudioScroller::UpdateClipLabels(const Ptr<SimplePlaylist>& clips) {
  Ptr<VClip> clip;
  if (clips && m_scrollTime.IsDefined()) {
    SAMPLE64 offset, remaining;
    const Ptr<PlaylistClip> entry =
        clips->GetClipAtTime(m_scrollTime + m_playheadTimeOffset, &offset, &remaining, nullptr, nullptr);
    if (entry) clip = entry->GetClip();
  }
  // With no clip now and none remembered, text left from an earlier clip still has to go. That
  // happens when a fill has reset m_labelClip while the labels were showing something.
  if (clip.get() == m_labelClip.get() && (clip || m_topInfo.Text().empty())) return;
  m_labelClip = clip;
  m_topInfo.Clear();
  m_topRightInfo.Clear();
  m_bottomInfo.Clear();
  if (!clip || !g_pTimeDomain) return;
  // The same rule as in ColourColumns, so the texts match the colour of the clip's columns.
  const uint32_t colour = clip->GetColour() == 0 ? (ActiveDrawingColours().profileColour | 0xFF000000)
                                                 : (clip->GetColour() | 0xFF000000);
  const TimeDomain& domain = *g_pTimeDomain;
  char16_t start[32], end[32], duration[32], origin[32];
  FormatTimeString(clip->GetStart(), start, domain, false);
  FormatTimeString(clip->GetStart() + clip->GetDuration(), end, domain, false);
  FormatTimeString(clip->GetDuration(), duration, domain, false);
  FormatTimeString(clip->GetOriginTimeAtStart(), origin, domain, false);
  const char16_t* name = clip->GetName();
  m_topInfo.Write(u"CN: " + std::u16string(name ? name : u"").substr(0, 64), 0, 0, colour);
  // Three columns of 100 pixels at the right of the label.
  const int right = m_topRightInfo.Width() - 300;
  m_topRightInfo.Write(u"ST: " + std::u16string(start), right, 0, colour);
  m_topRightInfo.Write(u"END: " + std::u16string(end), right + 100, 0, colour);
  m_topRightInfo.Write(u"DUR: " + std::u16string(duration), right + 200, 0, colour);
  m_bottomInfo.Write(u"ORG: " + std::u16string(origin), 0, 0, colour);
}

// Draws the levels so that they end just before the play head's column. They go straight onto the
// surfaces and not into the histories, so RedrawWithClips does not bring them back.
bool CAudioScroller::bufFill_Record(const int16_t* levels, int count) {
  std::lock_guard<std::recursive_mutex> s(m_surfaceLock);
  const int ring = m_ringLength;
  if (ring <= 0 || !levels || count <= 0) return false;
  if (count > ring / 2) {
    std::string name(m_name.begin(), m_name.end());
    LogMessage("CAudioScroller::bufFill - To many profiles where passed in for track %s.  Not doing\n", name.c_str());
    LogMessage("\t\tAmount passed in = %d", count);
    m_surfaces[0].Fill(0, nullptr);
    m_surfaces[1].Fill(0, nullptr);
    return false;
  }
  std::copy(levels, levels + count, m_workA.begin());
  std::copy(levels, levels + count, m_workB.begin());
  ScrollerLevelMapping::ProfileLevelMapping(ScrollerLevelMapping::GetType(), count, m_workA.data(), m_workB.data());
  const int endColumn = ((m_playheadOffset + int(m_accumulatedScroll)) % ring + ring) % ring;
  // Counts back from the play head and wraps: in a ring of 200, end column 5 and 20 levels give a
  // start at 185.
  int column = ((endColumn - count) % ring + ring) % ring;
  // When the ring wraps, the start column drops far below the last record point, and joining the
  // two would draw a line back across the strip. With m_recordX at 1900 and column at 20, the join
  // starts from 0.
  if (!m_recordRestart && column < m_recordX - 500) m_recordX = 0;
  const int d = m_height / 2, w1 = m_surfaceRects[0].Width();
  int i = 0;
  while (i < count) {
    const int surface = column < w1 ? 0 : 1;
    const int base = surface == 0 ? 0 : w1;
    const int n = std::min(count - i, (surface == 0 ? w1 : ring) - column);
    if (m_fillDevice->SetRenderTarget(m_surfaces[surface], nullptr) == 0) {
      LogMessage("CAudioScroller::bufFill_Record - Failed to SetRenderTarget");
      return false;
    }
    int k = 0;
    if (!m_recordRestart && i == 0) {  // the outline joins the last record point
      m_upperPoints[0] = DPoint{m_recordX - base, d - m_recordUpper};
      m_lowerPoints[0] = DPoint{m_recordX - base, d + m_recordLower};
      k = 1;
    }
    for (int j = 0; j < n; ++j, ++i) {
      m_upperPoints[std::size_t(k)] = DPoint{column + j - base, d - HalfHeight(m_workB[std::size_t(i)])};
      m_lowerPoints[std::size_t(k)] = DPoint{column + j - base, d + HalfHeight(m_workA[std::size_t(i)])};
      ++k;
    }
    for (int from = 0; from < k - 1; from += kStripChunk - 1) {
      const int m = std::min(kStripChunk, k - from);
      m_fillDevice->DrawLineStrip(&m_upperPoints[std::size_t(from)], m, kRecordOutlineColour);
      m_fillDevice->DrawLineStrip(&m_lowerPoints[std::size_t(from)], m, kRecordOutlineColour);
    }
    m_fillDevice->RestoreRenderTarget();
    column = (column + n) % ring;
  }
  // Keeps the end of this outline as the point from which the next record fill continues.
  m_recordX = endColumn;
  m_recordUpper = HalfHeight(m_workB[std::size_t(count - 1)]);
  m_recordLower = HalfHeight(m_workA[std::size_t(count - 1)]);
  m_recordRestart = false;
  return true;
}

// Makes a still outline that Redraw places by the play-head offset, so it does not move with the
// ring. It needs one level for each pixel of the view's width. m_copyPresent is dropped first so
// that a call that fails leaves no old copy on show.
bool CAudioScroller::CreateCopySurface(const int16_t* levels, int count) {
  std::lock_guard<std::mutex> f(m_fillLock);
  m_copyPresent = false;
  if (!levels) {
    LogMessage("CAudioScroller::CreateCopySurface - Invalid buffer pointer passed");
    return false;
  }
  const int w = m_viewRect.right;
  if (count < w) {
    LogMessage("CAudioScroller::CreateCopySurface - Not enough profiles passed in");
    return false;
  }
  if (!m_copy.CreateTexture(w, m_height, true, 4)) {
    LogMessage("Failed to create copyTexture\n");
    return false;
  }
  m_copy.Fill(0, nullptr);
  std::copy(levels, levels + w, m_workA.begin());
  std::copy(levels, levels + w, m_workB.begin());
  ScrollerLevelMapping::ProfileLevelMapping(ScrollerLevelMapping::GetType(), w, m_workA.data(), m_workB.data());
  const int d = m_height / 2;
  for (int i = 0; i < w; ++i) {
    m_upperPoints[std::size_t(i)] = DPoint{i, d - HalfHeight(m_workB[std::size_t(i)])};
    m_lowerPoints[std::size_t(i)] = DPoint{i, d + HalfHeight(m_workA[std::size_t(i)])};
  }
  if (m_fillDevice && m_fillDevice->SetRenderTarget(m_copy, nullptr) != 0) {
    for (int from = 0; from < w - 1; from += kStripChunk - 1) {
      const int m = std::min(kStripChunk, w - from);
      m_fillDevice->DrawLineStrip(&m_upperPoints[std::size_t(from)], m, kRecordOutlineColour);
      m_fillDevice->DrawLineStrip(&m_lowerPoints[std::size_t(from)], m, kRecordOutlineColour);
    }
    m_fillDevice->RestoreRenderTarget();
  }
  m_copyPresent = true;
  return true;
}

// Taking m_fillLock lets a frame that is using the copy finish before its texture goes.
bool CAudioScroller::ReleaseCopySurface() {
  std::lock_guard<std::mutex> f(m_fillLock);
  m_copy.Release();
  m_copyPresent = false;
  return true;
}

// Centres the range on time: a ring of 2000 columns at 240 samples a pixel starts 120000 samples
// earlier and takes 1000 columns, the most that bufFill accepts. The scale handed back is cut to a
// whole number.
void CAudioScroller::GetFillRange(const SAMPLE64& time, SAMPLE64& start, int& count, int& samplesPerPixel) {
  start = time - SAMPLE64(int64_t((m_ringLength / 4) * m_samplesPerPixel));
  count = m_ringLength / 2;
  samplesPerPixel = static_cast<int>(m_samplesPerPixel);
}

// Entry 0 is the column at m_writeIndex; in a ring of 200 with the index at 180, entry 20 is
// column 0.
void CAudioScroller::GetColumnValues(std::vector<int>& upper, std::vector<int>& lower) const {
  const int ring = m_ringLength;
  upper.resize(std::size_t(std::max(ring, 0)));
  lower.resize(std::size_t(std::max(ring, 0)));
  for (int i = 0; i < ring; ++i) {
    const std::size_t c = std::size_t((m_writeIndex + i) % ring);
    upper[std::size_t(i)] = HalfHeight(m_historyB[c]);
    lower[std::size_t(i)] = HalfHeight(m_historyA[c]);
  }
}

// An unfilled strip is no error, so it returns true without drawing. CScroller::Redraw scrolls and
// draws the ring; the copy, the play head and the labels are queued after it so that they come on
// top.
bool CAudioScroller::Redraw(const SAMPLE64& time, const DRect& target, bool scroll) {
  std::lock_guard<std::mutex> f(m_fillLock);
  if (!m_filled || !m_device) return true;
  if (m_device->SetRenderTarget(m_target, nullptr) == 0) return false;
  const int x0 = m_originX, y0 = m_originY + target.top, wt = target.Width();
  if (m_ruler.Surface()) {
    const int rw = m_ruler.Width();
    m_device->QueueTextureBlt(m_ruler, x0 + wt / 2 - rw / 2, y0, DRect{0, 0, std::min(rw, wt), 3}, 1, 0.f, 0xFFFFFFFF);
  }
  const bool ok = CScroller::Redraw(time, target, scroll);
  if (ok) {
    if (m_copyPresent && m_copy.Surface()) {
      const int rw = m_ruler.Width();
      m_device->QueueTextureBlt(m_copy, x0 + m_playheadOffset + wt / 2 - rw / 2, y0,
                                DRect{0, 0, std::min(m_copy.Width(), wt), m_copy.Height()}, 2, 0.f, 0xFFFFFFFF);
    }
    if (m_playHead.Surface())
      m_device->QueueTextureBlt(m_playHead, x0 + m_playheadOffset + wt / 2 - 1, y0, DRect{0, 0, 1, m_height}, 1, 0.f,
                                0xFFFFFFFF);
    const auto label = [&](const StripLabel& l, int x, int y) {
      if (l.IsCreated())
        m_device->QueueTextureBlt(l.Texture(), x, y, DRect{0, 0, l.Width(), l.Height()}, 2, 0.f, 0xFFFFFFFF);
    };
    label(m_nameLabel, x0 + 5, y0);
    label(m_topInfo, x0 + 100, y0);
    label(m_topRightInfo, x0 + wt - m_topRightInfo.Width(), y0);
    label(m_bottomInfo, x0 + 5, y0 + m_height - m_bottomInfo.Height());
    m_device->BltTexture();
  }
  m_device->RestoreRenderTarget();
  return ok;
}

// The outline's last point is about to be wiped, so the next record fill has to start afresh. The
// histories are kept.
bool CAudioScroller::ClearScroller() {
  m_recordRestart = true;
  return CScroller::ClearScroller();
}

// With keepDevice the histories, labels and fill device stay, ready for the surfaces to be made
// again.
bool CAudioScroller::Cleanup(bool keepDevice) {
  {
    // The inner scope gives m_fillLock back before m_surfaceLock is taken. CreateScrollSurfaces
    // calls this with m_surfaceLock held, so holding the two in the opposite order here could
    // deadlock.
    std::lock_guard<std::mutex> f(m_fillLock);
    m_filled = false;
  }
  std::lock_guard<std::recursive_mutex> s(m_surfaceLock);
  m_copyPresent = false;
  CScroller::Cleanup(keepDevice);
  if (!keepDevice) {
    m_fillDevice = Ptr<CAccelDrawing>();
    m_historyA.clear();
    m_historyB.clear();
    m_ruler.Release();
    m_playHead.Release();
    m_copy.Release();
    for (StripLabel* l : {&m_nameLabel, &m_topInfo, &m_topRightInfo, &m_bottomInfo}) l->Release();
    m_labelClip = Ptr<VClip>();
  }
  return true;
}
