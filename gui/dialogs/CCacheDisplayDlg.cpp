/*
 * Draws a live picture of the track caches, driven by a window timer. The opener hands over the
 * tracks and, if it wants, its own time source; OnInitDialog starts the timer, and each tick sets
 * the velocity text and then either sizes the window, once, or asks for a repaint. Painting goes
 * through DrawRows, which picks the kind of row by the track's type and queries the cache afresh
 * each time. The setters, the tick and the drawing hold one recursive lock, because they share the
 * track list and the time functions.
 */
#include "gui/dialogs/CCacheDisplayDlg.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QTimerEvent>

#include <algorithm>
#include <cmath>

#include "base/Log.h"
#include "engines/VAVEngine.h"
#include "engines/VAudioEngine.h"
#include "gui/draw/WindowTimers.h"
#include "media/audio/AudioCache.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/VCache.h"
#include "timeline/model/VideoTrack.h"

namespace {

constexpr ControlTemplate kCacheDisplayControls[] = {
    {ControlKind::Label, -1, "Velocity:", 7, 4, 32, 9},
    {ControlKind::Label, CCacheDisplayDlg::kVelocityId, "", 42, 4, 40, 9},
};

// Must stay above the registration: objects in one source file are initialised from top to bottom,
// and the registration uses this one.
const DialogTemplate kCacheDisplayTemplate{"IDD_CACHE_DIAGNOSTIC_DLG", "Quillon Cache Diagnostics", 186, 95,
                                           "Tahoma", 8, kCacheDisplayControls};

const DialogRegistration kCacheDisplayRegistration(kCacheDisplayTemplate,
                                                   [] { return std::unique_ptr<QDialog>(new CCacheDisplayDlg()); });

// fromRgba reads 0xAARRGGBB and keeps the alpha, which QColor's constructor from a QRgb would
// ignore.
QColor CacheColour(uint32_t argb) { return QColor::fromRgba(argb); }

}  // namespace

// The timers object exists from here on, but nothing ticks before OnInitDialog, which leaves the
// opener time to set the tracks and the time source.
CCacheDisplayDlg::CCacheDisplayDlg(QWidget* parent)
    : CCoolDialog(kCacheDisplayTemplate, parent), m_timers(std::make_unique<WindowTimers>(this)) {
  m_removeCaption = false;
  m_dragByClientArea = false;
  m_skinOnBackground = false;
  setMinimumSize(0, 0);  // the rows decide the window's height
  m_font = QFont(QStringLiteral("Arial"));
  m_font.setPixelSize(8);
  m_font.setWeight(QFont::Normal);
  m_font.setFixedPitch(false);
}

CCacheDisplayDlg::~CCacheDisplayDlg() {
  const std::lock_guard<std::recursive_mutex> hold(m_lock);
  m_timers->KillAll();
}

void CCacheDisplayDlg::SetTracks(const Ptr<TrackList>& tracks) {
  const std::lock_guard<std::recursive_mutex> hold(m_lock);
  m_tracks = tracks;
  // 32 tracks still get 20 pixel rows, 33 get 4; a null list counts as few. Call this before the
  // first tick: a later list changes the rows but not the window's size, which is set once.
  m_rowHeight = tracks && tracks->GetCount() > 32 ? 4 : 20;
}

// An empty function puts the engine's value back in use, since Now and OnRefreshTick test each one
// before calling it.
void CCacheDisplayDlg::SetTimeSource(std::function<SAMPLE64()> now, std::function<int32_t()> speed) {
  const std::lock_guard<std::recursive_mutex> hold(m_lock);
  m_now = std::move(now);
  m_speed = std::move(speed);
}

bool CCacheDisplayDlg::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  m_timers->SetTimer(kRefreshTimer, kRefreshMs);
  return true;
}

SAMPLE64 CCacheDisplayDlg::Now() const {
  if (m_now) return m_now();
  const Ptr<VAVEngine> engine = TheAudioEngine();
  return engine ? engine->GetCurrentTimeValue() : SAMPLE64(int64_t(0));
}

void CCacheDisplayDlg::OnRefreshTick() {
  const std::lock_guard<std::recursive_mutex> hold(m_lock);
  int32_t speed = 0;
  if (m_speed) {
    speed = m_speed();
  } else if (const Ptr<VAVEngine> engine = TheAudioEngine()) {
    speed = engine->GetPlaySpeed();
  }
  // The speed counts ten-thousandths: 10000 shows as 1.0 and -5000 as -0.5.
  if (auto* velocity = static_cast<QLabel*>(Control(kVelocityId)))
    velocity->setText(QString::asprintf("%.1f", double(speed) / 10000.0));
  if (m_sized) {
    update();
    return;
  }
  const int tracks = m_tracks ? int(m_tracks->GetCount()) : 0;
  // Ten tracks with 20 pixel rows give 10 * 23 + 50 = 280 pixels; no tracks give 50.
  resize(360, tracks * (m_rowHeight + 3) + 50);
  m_sized = true;
}

void CCacheDisplayDlg::timerEvent(QTimerEvent* event) {
  if (m_timers->IdOf(event) == kRefreshTimer) {
    OnRefreshTick();
    return;
  }
  CCoolDialog::timerEvent(event);
}

void CCacheDisplayDlg::closeEvent(QCloseEvent* event) {
  // Stopped before the base class handles the close, so no tick follows on a closed window.
  m_timers->KillAll();
  CCoolDialog::closeEvent(event);
}

void CCacheDisplayDlg::paintEvent(QPaintEvent* event) {
  CCoolDialog::paintEvent(event);
  QPainter painter(this);
  DrawRows(painter);
}

void CCacheDisplayDlg::DrawRows(QPainter& painter) {
  const std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (!m_tracks) return;
  // Read once, so that every row of this pass is drawn around the same play head.
  const SAMPLE64 now = Now();
  painter.setFont(m_font);
  const int count = int(m_tracks->GetCount());
  for (int row = 0; row < count; ++row) {
    const Ptr<VTrack> track = (*m_tracks)[row];
    // A skipped track still uses up its row number, so the rows below keep their places.
    if (!track) continue;
    if (auto* audio = dynamic_cast<AudioTrack*>(track.get())) {
      DrawAudioRow(painter, row, *audio, now);
    } else if (auto* video = dynamic_cast<VideoTrack*>(track.get())) {
      DrawVideoRow(painter, row, *video, now);
    }
  }
}

void CCacheDisplayDlg::DrawAudioRow(QPainter& painter, int row, AudioTrack& track, const SAMPLE64& now) {
  const Ptr<AudioCache> cache = track.GetCache();
  if (!cache) return;  // no cache: the row stays empty
  SAMPLE64 first, last;
  cache->GetRange(first, last);
  const int h = m_rowHeight;
  // drawText wants the baseline, so the font's ascent is added to this top edge below. Row 2 at
  // height 20 gives 44 + 6 + 28 = 78.
  const int textY = row * (h + 2) + h / 3 + 28 - (h <= 4 ? 2 : 0);
  painter.setPen(Qt::black);
  painter.drawText(QPoint(0, textY + painter.fontMetrics().ascent()), QString::asprintf("%3d", row));
  const int64_t barStart = std::llround(now.GetSamples()) - kSamplesEachSide;
  // A limit the cache does not have lies before the bar.
  const auto toX = [barStart](const SAMPLE64& t) {
    if (t.IsUndefined()) return kBarLeft;
    const int64_t offset = std::llround(t.GetSamples()) - barStart;
    // With the play head at sample 1000000 the bar starts at 410176. Sample 1393200 is then 983024
    // samples in, 250 whole pixels, so x = 265. Times outside the bar are clamped to its ends.
    const int64_t x = kBarLeft + (offset < 0 ? -1 : offset / kSamplesPerPixel);
    return int(std::clamp<int64_t>(x, kBarLeft, kBarRight));
  };
  const int x1 = toX(first);
  // Keeps the blue part from getting a negative width. If the last limit is undefined, x2 equals
  // x1 and the whole bar turns red.
  const int x2 = std::max(x1, toX(last));
  const int y = row * (h + 2) + 28;
  painter.fillRect(QRect(kBarLeft, y, x1 - kBarLeft, h), CacheColour(kUncachedColour));
  painter.fillRect(QRect(x1, y, x2 - x1, h), CacheColour(kCachedColour));
  painter.fillRect(QRect(x2, y, kBarRight - x2, h), CacheColour(kUncachedColour));
  painter.setPen(QPen(Qt::white, 1));
  // drawLine includes both end points, hence the - 1 for a line exactly h pixels long.
  painter.drawLine(kPlayHeadX, y, kPlayHeadX, y + h - 1);
}

void CCacheDisplayDlg::DrawVideoRow(QPainter& painter, int row, VideoTrack& track, const SAMPLE64& now) {
  const Ptr<VCache> cache = track.GetVideoCache();
  const int n = cache ? cache->GetFrameSlotCount() : 0;
  if (n <= 0) return;
  // m_frameCached has room for kMaxVideoFrames entries, so a larger count must not reach the loop
  // that fills it.
  if (n > kMaxVideoFrames) {
    LogMessage("Err - too many video frames to generate cache display");
    return;
  }
  const FRAME at(now);
  // Ten slots with the play head on frame 100 cover frames 95 to 104, which puts frame 100 in cell
  // 5, starting at x = 165. An undefined time starts the row at frame 0.
  const int first = at.IsUndefined() ? 0 : at.GetValue() - n / 2;
  for (int i = 0; i < n; ++i) m_frameCached[i] = cache->IsFrameCached(FRAME(first + i));
  m_videoFramesShown = n;
  const int h = m_rowHeight;
  // Whole pixels only, so a row can end before the bar's right edge: 128 cells are 2 pixels wide
  // and stop at x = 271.
  const int width = 300 / n;
  const int y = row * (h + 7) + 28;
  for (int i = 0; i < n; ++i)
    painter.fillRect(QRect(kBarLeft + i * width, y, width, h),
                     CacheColour(m_frameCached[i] ? kCachedColour : kUncachedColour));
}
