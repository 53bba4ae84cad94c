// The time rulers.
#include "gui/views/TimeRuler.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/Log.h"
#include "gui/draw/VDrawer.h"
#include "runtime/TimeDomain.h"
#include "runtime/Timecode.h"

namespace {

constexpr double kMinimumSpacing = 1.1111111111111112;
constexpr uint32_t kLabelColour = 0xFFFAFAFA;

double SampleRate() { return double(kPtuPerSecond) / double(g_pTimeDomain->GetPtuPerSample()); }

/// The first multiple of `interval` samples after `start`.
SAMPLE64 NextMultiple(const SAMPLE64& start, double interval) {
  const double s = start.GetSamples();
  return SAMPLE64(s + interval - std::fmod(s, interval));
}

std::u16string TimeText(const SAMPLE64& t) {
  char16_t buffer[64] = {};
  FormatTimeString(t, buffer, *g_pTimeDomain, false);
  return std::u16string(buffer);
}

}  // namespace

Ticks::~Ticks() = default;
SAMPLE64 Ticks::NextLarge(const SAMPLE64& t, bool) { return t + largeInterval; }
SAMPLE64 Ticks::NextMedium(const SAMPLE64& t, bool) { return t + mediumInterval; }
SAMPLE64 Ticks::NextSmall(const SAMPLE64& t, bool) { return t + smallInterval; }

void BarBeatsTicks::Place(const SAMPLE64& start) {
  largeInterval = mediumInterval = smallInterval = -1.0;
  firstLarge = SAMPLE64::Undefined();
  if (!m_map) {
    firstMedium = firstSmall = SAMPLE64::Undefined();
    return;
  }
  firstMedium = m_bars.Locate(m_map, start, 2);
  firstSmall = m_beats.Locate(m_map, start, 258);
}

SAMPLE64 BarBeatsTicks::NextMedium(const SAMPLE64&, bool advance) {
  if (advance) return m_bars.NextBar();
  BarBeatCursor copy = m_bars;
  return copy.NextBar();
}

SAMPLE64 BarBeatsTicks::NextSmall(const SAMPLE64&, bool advance) {
  if (advance) return m_beats.NextBeat();
  BarBeatCursor copy = m_beats;
  return copy.NextBeat();
}

VTimeLine::VTimeLine(bool makeTicks) {
  if (makeTicks) m_ticks = std::make_unique<Ticks>();
}
VTimeLine::~VTimeLine() = default;

void VTimeLine::SetRange(const SAMPLE64& start, const SAMPLE64& end) {
  m_start = start;
  m_end = end;
  m_span = end - start;
  SetTicks(start, end);
}

void VTimeLine::SetTicks(const SAMPLE64& start, const SAMPLE64&) {
  if (!m_ticks) return;
  m_ticks->largeInterval = 441000.0;
  m_ticks->mediumInterval = 44100.0;
  m_ticks->smallInterval = 4410.0;
  m_ticks->firstLarge = NextMultiple(start, 441000.0);
  m_ticks->firstMedium = NextMultiple(start, 44100.0);
  m_ticks->firstSmall = NextMultiple(start, 4410.0);
}

void HMSFTimeLine::SetTicks(const SAMPLE64& start, const SAMPLE64&) {
  if (!m_ticks) return;
  const double r = SampleRate();
  const double frame = SAMPLE64::OneFrame().GetSamples();
  m_ticks->largeInterval = 60.0 * r;
  m_ticks->mediumInterval = r;
  m_ticks->smallInterval = frame;
  m_ticks->firstLarge = SAMPLE64::Undefined();
  m_ticks->firstMedium = SAMPLE64::Undefined();
  m_ticks->firstSmall = SAMPLE64(FRAME(start.ToFrame().GetValue() + 1));
}

void FeetAndFramesTimeline::SetTicks(const SAMPLE64& start, const SAMPLE64&) {
  if (!m_ticks) return;
  const double frame = SampleRate() / 24.0;
  m_ticks->smallInterval = frame;
  m_ticks->mediumInterval = frame * FramesPerFoot();
  m_ticks->largeInterval = 0.0;
  m_ticks->firstLarge = SAMPLE64::Undefined();
  m_ticks->firstMedium = NextMultiple(start, m_ticks->mediumInterval);
  m_ticks->firstSmall = NextMultiple(start, m_ticks->smallInterval);
}

BeatsAndBarsTimeline::BeatsAndBarsTimeline(const Ptr<TempoMap>& map) : VTimeLine(false) {
  m_ticks = std::make_unique<BarBeatsTicks>(map);
}

void BeatsAndBarsTimeline::SetTicks(const SAMPLE64& start, const SAMPLE64&) {
  static_cast<BarBeatsTicks*>(m_ticks.get())->Place(start);
}

void VTimeLine::PrepareLabelSlots(const DRect& rect) {
  const int width = rect.Width();
  const int count = width > 0 ? width / kLabelSlotWidth : 0;
  m_slots.assign(std::size_t(count), LabelSlot{});
  m_labelled.clear();
  for (int i = 0; i < count; ++i) m_slots[std::size_t(i)].x = rect.left + 72 + kLabelSlotWidth * i;
  m_slotWidth = width;
}

void VTimeLine::SpreadLabelSlots() {
  if (m_slots.empty()) return;
  std::size_t anchor = 0;
  for (std::size_t i = 1; i < m_slots.size(); ++i) {
    if (!m_slots[i].used) continue;
    const std::size_t gap = i - anchor;
    if (gap > 1) {
      const int step = (m_slots[i].x - m_slots[anchor].x) / int(gap);
      for (std::size_t k = anchor + 1; k < i; ++k) m_slots[k].x = m_slots[anchor].x + step * int(k - anchor);
    }
    anchor = i;
  }
}

double VTimeLine::PixelsPerSample(const DRect& rect) const {
  const double span = m_span.GetSamples();
  return span > 0.0 ? rect.Width() / span : 0.0;
}

int VTimeLine::XOf(const SAMPLE64& t, const DRect& rect) const {
  const double d = t >= m_start ? (t - m_start).GetSamples() : -(m_start - t).GetSamples();
  return int(d * PixelsPerSample(rect) + rect.left);
}

bool VTimeLine::TryLabel(VDrawer& drawer, const DRect& rect, const FontHandle* font, int x, double d,
                         const SAMPLE64& t, int textOffset, double divisor) {
  if (font == nullptr) return false;
  const int w = std::min(72, int(d / divisor * 72.0));
  for (LabelSlot& slot : m_slots) {
    if (slot.x + w < x) continue;
    if (slot.used || !(slot.x - w < x) || !(x < slot.x + w) || x + 52 > rect.right || NearDrawnLabel(x)) return false;
    drawer.TextOut(TimeText(t), x + textOffset, rect.bottom - 9, 0, kLabelColour, *font, true);
    slot.used = true;
    slot.x = x;
    m_labelled.push_back(x);
    return true;
  }
  return false;
}

bool VTimeLine::NearDrawnLabel(int x) const {
  for (const int other : m_labelled) {
    if (std::abs(other - x) < kRoomLabelSpacing) return true;
  }
  return false;
}

bool VTimeLine::TryLabelInRoom(VDrawer& drawer, const DRect& rect, const FontHandle* font, int x, double d,
                               const SAMPLE64& t, int textOffset) {
  if (font == nullptr || m_slots.empty() || d < kRoomLabelSpacing || x + 52 > rect.right || x < rect.left ||
      NearDrawnLabel(x)) {
    return false;
  }
  drawer.TextOut(TimeText(t), x + textOffset, rect.bottom - 9, 0, kLabelColour, *font, true);
  m_labelled.push_back(x);
  return true;
}

void VTimeLine::Tick(VDrawer& drawer, int x, int y0, int y1, uint32_t colour, uint32_t collectColour,
                     std::vector<GridLine>* collector) {
  drawer.Line(x, y0, x, y1, colour);
  if (collector != nullptr) collector->push_back(GridLine{x, y0, x, y1, collectColour});
}

void VTimeLine::BeginDraw(VDrawer& drawer, const DRect& rect) {
  PrepareLabelSlots(rect);
  drawer.FillRect(rect, 0xFF000000);
  drawer.Line(rect.left, rect.top, rect.right, rect.top, kRulerTickColour);
}

void VTimeLine::Draw(VDrawer& drawer, const DRect& rect, const FontHandle* font, bool simple,
                     std::vector<GridLine>* collector) {
  BeginDraw(drawer, rect);
  if (simple) {
    DrawSimpleLabels(drawer, rect, font);
    return;
  }
  if (!m_ticks) return;
  const double p = PixelsPerSample(rect);
  const int height = rect.Height();
  const bool hasLarge = m_ticks->FirstLarge().IsDefined();
  if (hasLarge && m_ticks->largeInterval > 0.0) {
    SAMPLE64 t = m_ticks->FirstLarge();
    int previous = XOf(t, rect) - int(m_ticks->largeInterval * p);
    for (int guard = 0; guard < 100000; ++guard) {
      const int x = XOf(t, rect);
      const double d = x - previous;
      if (x > rect.right || d < kMinimumSpacing) break;
      if (d > 10.0) {
        for (int dx = -1; dx <= 1; ++dx) Tick(drawer, x + dx, rect.top, rect.bottom, kRulerTickColour, kRulerTickColour, collector);
        TryLabel(drawer, rect, font, x, d, t, 3, 55.0);
      }
      previous = x;
      t = m_ticks->NextLarge(t, true);
    }
  }
  SpreadLabelSlots();
  if (m_ticks->FirstSmall().IsDefined()) {
    SAMPLE64 t = m_ticks->FirstSmall();
    const double first = std::fabs(m_ticks->smallInterval) * p;
    const SAMPLE64 next = m_ticks->NextSmall(t, false);
    const double firstSpacing = m_ticks->smallInterval > 0.0 ? first : double(XOf(next, rect) - XOf(t, rect));
    if (firstSpacing > 9.0) {
      int previous = XOf(t, rect) - int(firstSpacing);
      for (int guard = 0; guard < 100000; ++guard) {
        const int x = XOf(t, rect);
        const double d = x - previous;
        if (x > rect.right || d < 10.0) break;
        Tick(drawer, x, rect.top, rect.top + int(height / 3.5), kRulerTickColour, kRulerSmallTickColour, collector);
        if (p > 0.0022) TryLabel(drawer, rect, font, x, d, t, 2, 55.0);
        previous = x;
        t = m_ticks->NextSmall(t, true);
      }
    }
  }
  SpreadLabelSlots();
  if (m_ticks->FirstMedium().IsDefined()) {
    SAMPLE64 t = m_ticks->FirstMedium();
    const SAMPLE64 next = m_ticks->NextMedium(t, false);
    const double firstSpacing =
        m_ticks->mediumInterval > 0.0 ? m_ticks->mediumInterval * p : double(XOf(next, rect) - XOf(t, rect));
    int previous = XOf(t, rect) - int(firstSpacing);
    for (int guard = 0; guard < 100000; ++guard) {
      const int x = XOf(t, rect);
      const double d = x - previous;
      if (x > rect.right || (!hasLarge && d < kMinimumSpacing)) break;
      if (d > 10.0) {
        Tick(drawer, x, rect.top, rect.top + height / 2 + 2, kRulerTickColour, kRulerMediumTickColour, collector);
        if (p > 0.0022) TryLabel(drawer, rect, font, x, d, t, 2, 55.0);
      }
      previous = x;
      t = m_ticks->NextMedium(t, true);
    }
  }
}

void HMSFTimeLine::Draw(VDrawer& drawer, const DRect& rect, const FontHandle* font, bool simple,
                        std::vector<GridLine>* collector) {
  BeginDraw(drawer, rect);
  if (simple) {
    DrawSimpleLabels(drawer, rect, font);
    return;
  }
  const double p = PixelsPerSample(rect);
  const int height = rect.Height();
  const double r = SampleRate();
  // Minute marks from the next whole minute.
  int32_t h = 0, m = 0, s = 0, f = 0, sub = 0;
  int64_t rest = 0;
  m_start.SplitHMSF(&h, &m, &s, &f, &sub, &rest, false);
  int32_t minutes = h * 60 + m + 1;
  bool shortMarks = false;
  int previous = XOf(m_start, rect) - int(60.0 * r * p);
  for (int guard = 0; guard < 100000; ++guard) {
    SAMPLE64 t;
    t.SetHMSF(minutes / 60, minutes % 60, 0, 0, 0, 0);
    if (t.IsUndefined()) {
      LogMessage("HMSFTimeLine::Draw - Got an invalid currentTickMark for minutes");
      break;
    }
    const int x = XOf(t, rect);
    const double d = x - previous;
    if (x > rect.right || (d >= 0.0 && d < kMinimumSpacing)) break;
    if (d > 10.0) {
      if (d < 75.0) shortMarks = true;
      const uint32_t colour = minutes % 60 == 0 ? kRulerHourColour : kRulerTickColour;
      const int bottom = shortMarks ? rect.top + height / 2 : rect.bottom;
      for (int dx = -1; dx <= 1; ++dx) Tick(drawer, x + dx, rect.top, bottom, colour, kRulerTickColour, collector);
      TryLabel(drawer, rect, font, x, d, t, 3, 55.0);
    }
    previous = x;
    ++minutes;
  }
  SpreadLabelSlots();
  // Second marks from the next whole second.
  {
    SAMPLE64 t = NextMultiple(m_start, r);
    int prevX = XOf(t, rect) - int(r * p);
    for (int guard = 0; guard < 100000; ++guard) {
      if (t.IsUndefined()) {
        LogMessage("HMSFTimeLine::Draw - Got an invalid currentTickMark for seconds");
        break;
      }
      const int x = XOf(t, rect);
      const double d = x - prevX;
      if (x > rect.right || d < kMinimumSpacing) break;
      if (d > 10.0) {
        Tick(drawer, x, rect.top, rect.top + height / 2, kRulerTickColour, kRulerMediumTickColour, collector);
        // Every second with room for its label gets one, not only those near a slot.
        if (!TryLabel(drawer, rect, font, x, d, t, 2, 100.0)) TryLabelInRoom(drawer, rect, font, x, d, t, 2);
      }
      prevX = x;
      t = t + r;
    }
  }
  SpreadLabelSlots();
  // Frame marks.
  if (m_ticks && m_ticks->FirstSmall().IsDefined()) {
    SAMPLE64 t = m_ticks->FirstSmall();
    int prevX = XOf(t, rect) - int(m_ticks->smallInterval * p);
    for (int guard = 0; guard < 100000; ++guard) {
      const int x = XOf(t, rect);
      const double d = x - prevX;
      if (x > rect.right || d < kMinimumSpacing) break;
      if (d > 10.0) {
        Tick(drawer, x, rect.top, rect.top + int(height / 3.5), kRulerTickColour, kRulerSmallTickColour, collector);
        TryLabel(drawer, rect, font, x, d, t, 2, 100.0);
      }
      prevX = x;
      t = m_ticks->NextSmall(t, true);
    }
  }
}

void VTimeLine::DrawSimpleLabels(VDrawer& drawer, const DRect& rect, const FontHandle* font) {
  if (m_simpleSpan != m_span) m_quarterLabels = true;
  m_simpleSpan = m_span;
  const double span = m_span.GetSamples();
  const std::u16string quarter = TimeText(m_start + span * 0.25);
  const std::u16string half = TimeText(m_start + span * 0.5);
  const std::u16string threeQuarters = TimeText(m_start + span * 0.75);
  if (quarter == half || threeQuarters == half) m_quarterLabels = false;
  const int width = rect.Width();
  const int tickBottom = rect.top + int(rect.Height() / 3.5);
  const auto label = [&](double fraction, const std::u16string& text) {
    const int x = rect.left + int(fraction * width + 0.5);
    drawer.Line(x, rect.top, x, tickBottom, kRulerTickColour);
    if (font != nullptr) drawer.TextOut(text, x + 2, rect.bottom - 9, 0, kLabelColour, *font, true);
  };
  label(0.5, half);
  if (m_quarterLabels) {
    label(0.25, quarter);
    label(0.75, threeQuarters);
  }
}

std::unique_ptr<VTimeLine> MakeTimeRuler(int32_t displayFormat) {
  switch (displayFormat) {
    case 1: return std::make_unique<BeatsAndBarsTimeline>(GetGlobalTempoMap());
    case 2:
    case 6: return std::make_unique<FeetAndFramesTimeline>(true);
    case 3:
    case 7: return std::make_unique<FeetAndFramesTimeline>(false);
    default: return std::make_unique<HMSFTimeLine>();
  }
}
