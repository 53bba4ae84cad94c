#include "video/VideoOutputControl.h"

#include <algorithm>
#include <cmath>

#include "base/Log.h"
#include "base/VException.h"
#include "runtime/ConfigSections.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "timeline/edit/EditEngine.h"
#include "video/PixelConversion.h"
#include "video/TextRaster.h"

namespace {

constexpr int32_t kGuideToleranceFrames = 5;
constexpr int32_t kUyvyPitch = VideoOutputControl::kGuideWidth * 2;
constexpr int32_t kRgbPitch = VideoOutputControl::kGuideWidth * 3;
constexpr uint32_t kGuideTextColour = 0xEBEBEB;
constexpr uint32_t kGuideBackground = 0x101010;

/// The signed distance a − b in PTU, the short way round the day.
int64_t SignedPtu(const SAMPLE64& a, const SAMPLE64& b) {
  const TimeDomain& d = *g_pTimeDomain;
  int64_t diff = d.WrapPtu(a.GetPtu() - b.GetPtu());
  if (diff > d.GetHalfDay()) diff -= d.GetPtuPerDay();
  return diff;
}

int64_t MsToPtu(int64_t ms) { return ms * kPtuPerMillisecond; }
int64_t SecondsToPtu(double seconds) { return std::llround(seconds * double(kPtuPerSecond)); }

/// Whole frames from a to b (b − a), the short way round.
int32_t FramesBetween(const SAMPLE64& a, const SAMPLE64& b) {
  return FRAME::Distance(FRAME(b), FRAME(a));
}

}  // namespace

Ptr<ADRNode> FindAdrCueAt(const SortedTree<Ptr<ADRNode>>& cues, const SAMPLE64& time, int64_t tolerancePtu) {
  SortedTree<Ptr<ADRNode>>::Position position;
  for (Ptr<ADRNode> cue = cues.GetFirst(position); position; cue = cues.GetNext(position)) {
    if (!cue) continue;
    const int64_t fromStart = SignedPtu(time, cue->GetStart());
    const int64_t toEnd = SignedPtu(cue->GetEnd(), time);
    if (fromStart >= -tolerancePtu && toEnd >= -tolerancePtu) return cue;
  }
  return Ptr<ADRNode>();
}

VideoOutputControl::VideoOutputControl() : m_guideTextBuffer(std::make_unique<TextRaster>()) {
  m_guideTextBuffer->Create(kGuideWidth, kGuideHeight, 24);
  m_uyvyGuideBuffer.assign(std::size_t(kUyvyPitch) * kGuideHeight, 0);
}

VideoOutputControl::~VideoOutputControl() = default;

void VideoOutputControl::SetEditEngine(EditEngine* engine) {
  if (engine == nullptr) {
    SetCueSource(nullptr);
    return;
  }
  SetCueSource([engine] { return engine->GetADRTree(); });
}

void VideoOutputControl::SetCueSource(std::function<Ptr<SortedTree<Ptr<ADRNode>>>()> source) {
  std::lock_guard<std::mutex> hold(m_cueLock);
  m_cueSource = std::move(source);
}

Ptr<ADRNode> VideoOutputControl::GetCurrentCue() const {
  std::lock_guard<std::mutex> hold(m_cueLock);
  return m_currentCue;
}

std::vector<AdrAudioEvent> VideoOutputControl::GetBeepEvents() const {
  std::lock_guard<std::mutex> hold(m_cueLock);
  return m_beepEvents;
}

void VideoOutputControl::SetCurrentCue(const Ptr<ADRNode>& cue) {
  std::vector<AdrAudioEvent> events;
  if (cue) {
    const AdrSetupSettings& a = g_adrSetupSettings;
    auto add = [&](int64_t offset, int32_t kind, bool countdown) {
      AdrAudioEvent e;
      e.kind = kind;
      e.countdown = countdown;
      e.offsetPtu = offset;
      e.time = cue->GetStart();
      if (offset >= 0) {
        e.time.AddPtu(offset);
      } else {
        e.time.SubtractPtu(-offset);
      }
      events.push_back(e);
    };
    add(0, 0, false);
    add(MsToPtu(a.zeroDurationMs), 1, false);
    for (int32_t k = 1; k <= a.numberOfBeepsBeforeZero; ++k) {
      const int64_t at = -SecondsToPtu(double(k) * a.beepSpacing);
      add(at, 0, true);
      add(at + MsToPtu(a.crossDurationMs), 1, true);
    }
    std::stable_sort(events.begin(), events.end(), [](const AdrAudioEvent& x, const AdrAudioEvent& y) {
      return x.offsetPtu != y.offsetPtu ? x.offsetPtu < y.offsetPtu : x.kind < y.kind;
    });
  }
  std::lock_guard<std::mutex> hold(m_cueLock);
  m_currentCue = cue;
  m_beepEvents = std::move(events);
}

void VideoOutputControl::GetBurnInPosition(int32_t* x, int32_t* y) {
  const GlobalSetupSettings& g = g_globalSetupSettings;
  if (x != nullptr) *x = int32_t(std::lround(g.burntInTimecodeXDelta * 10000.0));
  if (y != nullptr) *y = int32_t(std::lround(g.burntInTimecodeYDelta * 10000.0));
}

void VideoOutputControl::GetAdrTextPlacement(int32_t* y, int32_t* height) {
  if (y != nullptr) *y = g_globalSetupSettings.adrYpos;
  if (height != nullptr) *height = g_globalSetupSettings.adrNumLines * 20;
}

int32_t VideoOutputControl::GetAdrNumLines() { return g_globalSetupSettings.adrNumLines; }

int32_t VideoOutputControl::GetCountdownFrames(FRAME f) {
  if (!m_countdownOn.load() || !GetCurrentCue()) return 0;
  return GetStreamerFrames(f);
}

bool VideoOutputControl::IsBurnInTimecodeOn() { return g_globalSetupSettings.burntInTimecode; }
bool VideoOutputControl::IsBurnInAdrOn() { return g_globalSetupSettings.burntInAdr != 0; }

void VideoOutputControl::GetStreamerBar(int32_t* y, int32_t* height) {
  if (y != nullptr) *y = g_globalSetupSettings.adrLdBarYPos;
  if (height != nullptr) *height = 12;
}

int32_t VideoOutputControl::GetCueFrameMark(FRAME f) {
  const Ptr<ADRNode> cue = GetCurrentCue();
  if (!cue) return 0;
  const FRAME start(cue->GetStart());
  if (f == start) return 2;
  const int32_t d = FRAME::Distance(start, f);
  if (d < 0) return 0;  // after the start
  const TimeDomain& domain = *g_pTimeDomain;
  const double fps = double(domain.GetRateNumerator()) / double(std::max(1, domain.GetRateDenominator()));
  const int32_t whole = int32_t(std::floor(fps * std::floor(double(d) / fps) + 0.5));
  return d == whole ? 1 : 0;
}

int32_t VideoOutputControl::GetStreamerFrames(FRAME f) {
  bool crossing = false;
  return GetStreamerPosition(f, &crossing);
}

int32_t VideoOutputControl::GetStreamerColour(FRAME f) {
  bool crossing = false;
  GetStreamerPosition(f, &crossing);
  return crossing ? g_adrSetupSettings.streamerColour2 : g_adrSetupSettings.streamerColour;
}

int32_t VideoOutputControl::GetStreamerPosition(FRAME f, bool* crossing) {
  bool dummy = false;
  bool& cross = crossing != nullptr ? *crossing : dummy;
  cross = false;
  const Ptr<ADRNode> cue = GetCurrentCue();
  if (!m_streamerOn.load() || !cue) return -1;
  const int32_t d = FRAME::Distance(FRAME(cue->GetStart()), f);
  if (d < 0) return -1;  // after the start
  if (d == 0) {
    cross = true;
    return 0;
  }
  const AdrSetupSettings& a = g_adrSetupSettings;
  const int32_t c = int32_t(g_pTimeDomain->GetFramesPerSecond() * a.beepSpacing);
  if (c != 0) cross = d % c == 0;
  if (int64_t(d) > int64_t(c) * a.numberOfBeepsBeforeZero + c / 2) {
    cross = false;
    return -1;
  }
  return d;
}

void VideoOutputControl::GetCueProgress(const SAMPLE64& t, int32_t* length, int32_t* position) {
  const Ptr<ADRNode> cue = GetCurrentCue();
  int32_t l = 100;
  int32_t p = 0;
  if (cue) {
    l = FramesBetween(cue->GetStart(), cue->GetEnd());
    p = FramesBetween(cue->GetStart(), t);
    if (l < p) m_cueActive.store(false);
  }
  if (length != nullptr) *length = l;
  if (position != nullptr) *position = p;
}

const uint8_t* VideoOutputControl::GetAdrGuideTextBitmapImage(FRAME f, bool uyvy, int32_t bitsPerPixel,
                                                              bool* changed, int32_t* pitch, int32_t* height) {
  std::function<Ptr<SortedTree<Ptr<ADRNode>>>()> source;
  {
    std::lock_guard<std::mutex> hold(m_cueLock);
    source = m_cueSource;
  }
  if (!source) return nullptr;
  const Ptr<SortedTree<Ptr<ADRNode>>> cues = source();
  if (!cues) return nullptr;
  const Ptr<ADRNode> cue = FindAdrCueAt(*cues, SAMPLE64(f), kGuideToleranceFrames * g_pTimeDomain->GetPtuPerFrame());
  if (!cue) return nullptr;
  if (changed != nullptr) *changed = false;
  if ((uyvy && bitsPerPixel != 16) || (!uyvy && bitsPerPixel != 24)) {
    throw NonFatalException(__LINE__, "VideoOutputControl", GetVersionString(),
                            u"Incorrect bitPerPixel in GetAdrGuideTextBitmapImage");
  }
  if (pitch != nullptr) *pitch = uyvy ? kUyvyPitch : kRgbPitch;
  if (height != nullptr) *height = kGuideHeight;
  std::lock_guard<std::mutex> hold(m_guideLock);
  const std::u16string text(cue->GetText());
  if (!m_guideTextDrawn || text != m_lastGuideText) {
    m_guideTextDrawn = true;
    if (changed != nullptr) *changed = true;
    TextRaster& raster = *m_guideTextBuffer;
    raster.Clear();
    if (g_adrSetupSettings.textSize > 0) {
      raster.SetFont(g_adrSetupSettings.textSize);
    } else {
      raster.FitFont(text, 0.8);
    }
    raster.DrawCentredText(text, kGuideTextColour, kGuideBackground);
    m_lastGuideText = text.substr(0, 255);
    ConvertRGB24ToGreyUYVY(kGuideHeight, kGuideWidth, raster.GetPixels(), raster.GetPitch(),
                           m_uyvyGuideBuffer.data(), kUyvyPitch);
  }
  return uyvy ? m_uyvyGuideBuffer.data() : m_guideTextBuffer->GetPixels();
}

bool VideoOutputControl::IsBeepSounding(const SAMPLE64& from, const SAMPLE64& to) {
  const Ptr<ADRNode> cue = GetCurrentCue();
  if (!cue) return false;
  const int64_t a = SignedPtu(from, cue->GetStart());
  const int64_t b = SignedPtu(to, cue->GetStart());
  const AdrSetupSettings& s = g_adrSetupSettings;
  auto overlaps = [&](int64_t start, int64_t end) { return a <= end && b >= start; };
  if (overlaps(0, MsToPtu(s.zeroDurationMs))) return true;
  for (int32_t k = 1; k <= s.numberOfBeepsBeforeZero; ++k) {
    const int64_t start = -SecondsToPtu(double(k) * s.beepSpacing);
    if (overlaps(start, start + MsToPtu(s.crossDurationMs))) return true;
  }
  return false;
}

int32_t VideoOutputControl::GetBeepAt(const SAMPLE64& t, SAMPLE64* start, SAMPLE64* end, SAMPLE64* next) {
  std::vector<AdrAudioEvent> events;
  Ptr<ADRNode> cue;
  {
    std::lock_guard<std::mutex> hold(m_cueLock);
    events = m_beepEvents;
    cue = m_currentCue;
  }
  if (next != nullptr) *next = SAMPLE64::Undefined();
  if (!cue || events.empty()) return 0;
  const int64_t at = SignedPtu(t, cue->GetStart());
  std::size_t later = 0;
  while (later < events.size() && events[later].offsetPtu <= at) ++later;
  if (later < events.size() && next != nullptr) *next = events[later].time;
  if (later == 0 || events[later - 1].kind != 0) return 0;
  const AdrAudioEvent& on = events[later - 1];
  if (start != nullptr) *start = on.time;
  if (later >= events.size()) {
    LogMessage("ERROR - should be a matching out event");
    return 0;
  }
  if (end != nullptr) *end = events[later].time;
  return on.countdown ? 1 : 2;
}
