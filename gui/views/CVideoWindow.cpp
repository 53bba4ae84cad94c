/*
 * Picks the video frame under the play head, paints it into the window's surface and the second
 * picture, and turns mouse drags into a new burn-in position. UpdateAtTime does the main work: it
 * reads the transport, chooses a frame and field, returns early when both are already shown, takes
 * a buffer from the track's cache, paints it under the buffer's locks and records its frame number
 * last. Other methods ask for a redraw by calling Refresh, which clears that number. Drawing waits
 * until CreateSurfaces has set m_surfacesReady. Where both locks are needed, m_lock is taken
 * before m_childLock.
 */
#include "gui/views/CVideoWindow.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTimerEvent>
#include <QWidget>

#include <algorithm>

#include "actions/ActionPrototypes.h"
#include "actions/Actions.h"
#include "base/Clock.h"
#include "base/DebugFlags.h"
#include "base/Log.h"
#include "engines/DirectXVideoFrameBuffer.h"
#include "engines/VAVEngine.h"
#include "gui/draw/DSurface.h"
#include "gui/views/CVideoDisplayDialog.h"
#include "gui/views/VideoGeometry.h"
#include "runtime/ConfigSections.h"
#include "runtime/RegistryConfig.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/VideoTrack.h"
#include "video/CVideoCache.h"
#include "video/TextRaster.h"

namespace {

constexpr int32_t kSwitchVideoViewMode = 32;
constexpr int32_t kNormalRate = 10000;
constexpr uint32_t kBlack = 0xFF000000u;

// Shared by every video window (the frame loop only): the field last rendered singly,
// the count of drawn updates while playing, and whether the run of misses was logged.
std::atomic<int> g_videoLastField{0};
std::atomic<int> g_videoPlayCounter{0};
std::atomic<bool> g_videoUnderrunLogged{false};

// With no engine the result keeps present false, and UpdateAtTime then returns without touching
// the picture.
CVideoWindow::Transport EngineTransport() {
  CVideoWindow::Transport t;
  const Ptr<VAVEngine> engine = TheAudioEngine();
  if (!engine) return t;
  t.present = true;
  t.playing = engine->IsPlaying();
  t.rate = engine->GetPlaySpeed();
  return t;
}

void FillRect(PixelImage& target, const DRect& r, uint32_t colour) {
  const int x0 = std::max(r.left, 0), x1 = std::min(r.right, target.Width());
  const int y0 = std::max(r.top, 0), y1 = std::min(r.bottom, target.Height());
  for (int y = y0; y < y1; ++y) std::fill(target.Line(y) + x0, target.Line(y) + x1, colour);
}

/// Blends `colour` over the pixel (alpha in the colour's top byte).
void BlendPixel(uint32_t& pixel, uint32_t colour) {
  // Adding 127 before the division rounds to nearest. Alpha 0x50 (80) black over a white channel
  // gives (0*80 + 255*175 + 127) / 255 = 175. A blended pixel comes out opaque; alpha 0 leaves it
  // untouched.
  const uint32_t a = colour >> 24;
  if (a == 0) return;
  uint32_t out = 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t s = (colour >> shift) & 0xFF, d = (pixel >> shift) & 0xFF;
    out |= ((s * a + d * (255 - a) + 127) / 255) << shift;
  }
  pixel = out;
}

// Fills the box spanned by the two end points, extended right and down by the width, so it suits
// horizontal and vertical lines. The end points may come in either order. A vertical line at x =
// 100 with width 2 covers columns 100 and 101; a width below 1 counts as 1.
void DrawLine(PixelImage& target, const GuideLine& line, int width, uint32_t colour) {
  const DRect r{std::min(line.x0, line.x1), std::min(line.y0, line.y1), std::max(line.x0, line.x1) + std::max(width, 1),
                std::max(line.y0, line.y1) + std::max(width, 1)};
  const int x0 = std::max(r.left, 0), x1 = std::min(r.right, target.Width());
  const int y0 = std::max(r.top, 0), y1 = std::min(r.bottom, target.Height());
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) BlendPixel(target.Line(y)[x], colour);
}

/// The window's mouse and its drag timer.
class VideoWindowInput : public QObject {
 public:
  explicit VideoWindowInput(CVideoWindow& window) : m_window(window) {}
  void StartTimer() { m_timer = startTimer(CVideoWindow::kDragTimerMs); }
  // Timer id 0 means that none is running, so this may be called repeatedly, as OnLButtonUp does
  // after clicks that started no drag.
  void StopTimer() {
    if (m_timer != 0) killTimer(m_timer);
    m_timer = 0;
  }

 protected:
  // Returning true keeps these four event types from the widget, whichever button they concern. Qt
  // sends a double click in place of the second press, so that press starts no drag, but its
  // release still reaches OnLButtonUp.
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseMove &&
        type != QEvent::MouseButtonDblClick)
      return QObject::eventFilter(watched, event);
    const auto* m = static_cast<QMouseEvent*>(event);
    const QPoint p = m->position().toPoint();
    if (type == QEvent::MouseButtonPress && m->button() == Qt::LeftButton) m_window.OnLButtonDown(p.x(), p.y());
    if (type == QEvent::MouseButtonDblClick && m->button() == Qt::LeftButton) m_window.OnLButtonDblClk();
    if (type == QEvent::MouseMove) m_window.OnMouseMove(p.x(), p.y(), (m->buttons() & Qt::LeftButton) != 0);
    if (type == QEvent::MouseButtonRelease && m->button() == Qt::LeftButton) m_window.OnLButtonUp(p.x(), p.y());
    return true;
  }
  void timerEvent(QTimerEvent* event) override {
    if (event->timerId() == m_timer) m_window.OnDragTimer();
  }

 private:
  CVideoWindow& m_window;
  int m_timer = 0;
};

}  // namespace

// ---- the second picture ----

void VideoDisplaySurface::Create(int width, int height) {
  std::lock_guard<std::mutex> hold(m_lock);
  // Sizes of zero or less are raised to 1, so a display window without an area still asks for a
  // one-pixel picture.
  m_picture = PixelImage(std::max(width, 1), std::max(height, 1));
  if (!m_picture.IsNull()) m_picture.Fill(kBlack);
}

// After this WithPicture passes null to its callback until Create is called again.
void VideoDisplaySurface::Release() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_picture = PixelImage();
}

void VideoDisplaySurface::WithPicture(const std::function<void(PixelImage*, const DRect&)>& draw) {
  // The callback is copied under the lock but called after it is released. The mutex is not
  // recursive, so a callback that asked for Snapshot or Destination while it was held would
  // deadlock. It is called even when there was no picture to draw on.
  std::function<void()> changed;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    draw(m_picture.IsNull() ? nullptr : &m_picture, m_destination);
    changed = m_changed;
  }
  if (changed) changed();
}

void VideoDisplaySurface::SetDestination(const DRect& destination) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_destination = destination;
}

DRect VideoDisplaySurface::Destination() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_destination;
}

PixelImage VideoDisplaySurface::Snapshot() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_picture.Copy();
}

void VideoDisplaySurface::SetChanged(std::function<void()> changed) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_changed = std::move(changed);
}

// ---- the window ----

CVideoWindow::CVideoWindow() : m_transport(&EngineTransport) {
  m_playTest = ConfigCommandLineHas(u"-PlayTest");
  m_ticks = [] { return CurrentClock().TickCount(); };
}

CVideoWindow::~CVideoWindow() {
  // The input object holds a reference to this window, so it goes first. Deleting a QObject also
  // removes it as an event filter.
  m_input.reset();
  // The dialog was built on m_displaySurface, which is declared after m_display and would
  // therefore be destroyed before it. The explicit reset makes the dialog go while the surface
  // still exists.
  m_display.reset();
}

void CVideoWindow::SetTransportSource(std::function<Transport()> source) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  // An empty source restores the engine's own transport.
  m_transport = source ? std::move(source) : std::function<Transport()>(&EngineTransport);
}

bool CVideoWindow::IsDualMonitorMode() {
  if (!g_globalSetupSettings.useDualMonitorIfThere) return false;
  if (QGuiApplication::instance() == nullptr) return false;
  const QList<QScreen*> screens = QGuiApplication::screens();
  if (screens.size() >= 2) return true;
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return false;
  const QRect desktop = screen->virtualGeometry();
  // A single desktop counts as two monitors when it is more than twice as wide as high: 3840 by
  // 1080 passes, 2160 by 1080 does not.
  return desktop.width() > 2.0 * desktop.height();
}

// The caller's double-click choice is ignored and the base gets true, because a double click
// switches the view here. The base must succeed first, since the event filter needs its widget.
bool CVideoWindow::Create(QWidget* parent, bool popup, bool /*doubleClicks*/) {
  if (!VDDChildWin::Create(parent, popup, true)) return false;
  auto input = std::make_unique<VideoWindowInput>(*this);
  Widget()->installEventFilter(input.get());
  m_input = std::move(input);
  if (IsDualMonitorMode()) OpenVideoDisplay();
  return true;
}

void CVideoWindow::DestroyWindow() {
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // UpdateAtTime holds m_lock for its whole run, so taking it here waits for a running update.
    // Later ones see the cleared flag and return before they reach the borders or the display
    // window destroyed below.
    m_surfacesReady = false;
    for (DSurface& border : m_borders) border.ReleaseSurface();
  }
  if (m_display) {
    m_display->hide();
    m_display.reset();
  }
  m_displaySurface.Release();
  if (m_input) static_cast<VideoWindowInput*>(m_input.get())->StopTimer();
  m_input.reset();
  VDDChildWin::DestroyWindow();
}

void CVideoWindow::Refresh() { m_displayedFrame = FRAME::kUndefined; }

// This sets the flag without a Refresh. While the play head rests on one frame, the picture can
// stay in its former rectangle until something calls Refresh.
void CVideoWindow::SetLargeView(bool large) { m_largeView = large; }

void CVideoWindow::SetLargeViewRect(const DRect& rect) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  m_largeRect = rect;
}

void CVideoWindow::SetBorderImages(const std::string& top, const std::string& bottom, const std::string& left,
                                   const std::string& right) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  m_borderFiles[0] = top;
  m_borderFiles[1] = bottom;
  m_borderFiles[2] = left;
  m_borderFiles[3] = right;
}

void CVideoWindow::SetWindowRect(const DRect& rect) {
  // The move comes first because UpdateVideoArea reads the new rectangle back through GetRect.
  MoveWindow(rect);
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  UpdateVideoArea();
  Refresh();
}

DRect CVideoWindow::PictureArea() const {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return m_pictureArea;
}

DRect CVideoWindow::LastPictureRect() const {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return m_lastPicture;
}

FRAME CVideoWindow::DisplayedFrame() const { return FRAME(m_displayedFrame.load()); }

CVideoWindow::Transport CVideoWindow::ReadTransport() const { return m_transport ? m_transport() : Transport{}; }

// Expects m_lock to be held. Without a top border picture the whole window is picture area.
// Otherwise the left border's share of the window width is kept as a ratio, which DrawBorders
// applies to the height.
void CVideoWindow::UpdateVideoArea() {
  const DRect window = GetRect();
  if (!m_borders[0].IsCreated()) {
    m_pictureArea = window;
    m_borderRatio = 0.0;
    return;
  }
  const int left = m_borders[2].Width(), right = m_borders[3].Width();
  m_borderRatio = window.Width() > 0 ? double(left) / window.Width() : 0.0;
  m_pictureArea = PictureAreaInBorders(window, left, right);
}

bool CVideoWindow::CreateSurfaces(Ptr<CAccelDrawing> device, DSurface* backSurface) {
  debugflags::WindowSurfacesCreation.Debug("\n----- Creating video window surfaces -----");
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // Cleared before the base rebuilds its surfaces, so updates arriving meanwhile return early
    // although m_lock is not held during that call.
    m_surfacesReady = false;
  }
  if (!VDDChildWin::CreateSurfaces(device, backSurface)) return false;
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (g_globalSetupSettings.inVideoMode) {
    // Same order as in UpdateAtTime, m_lock and then m_childLock; taking them the other way round
    // could deadlock against the frame loop.
    std::lock_guard<std::recursive_mutex> child(m_childLock);
    ClearVideoArea(m_target, GetRect());
  }
  m_pictureArea = GetRect();
  Refresh();
  int width = kNoFrameSize, height = kNoFrameHeight;
  if (m_editEngine != nullptr) {
    // Without an engine, or when it reports no positive size, the 720 by 576 defaults stay in
    // force.
    int32_t w = 0, h = 0;
    if (m_editEngine->GetVideoFrameSize(w, h) && w > 0 && h > 0) width = w, height = h;
  }
  m_frameWidth = width;
  m_frameHeight = height;
  // The second picture is as large as the place the display window takes.
  if (IsDualMonitorMode() && m_display) {
    m_display->PlaceOnDesktop();
    const DRect place = m_display->DestinationRect();
    m_displaySurface.Create(m_display->width(), m_display->height());
    m_displaySurface.SetDestination(place);
  }
  if (!m_borderFiles[0].empty()) {
    static const char* const kNames[4] = {"m_videoBorderTopSurf", "m_videoBorderBottomSurf", "m_videoBorderLeftSurf",
                                          "m_videoBorderRightSurf"};
    for (int i = 0; i < 4; ++i) {
      m_borders[i].ReleaseSurface();
      // A failed load is logged and does not fail the method. If the top picture is the one that
      // fails, UpdateVideoArea gives the whole window to the picture.
      if (!m_borders[i].CreateSurface(m_borderFiles[i]))
        LogMessage("CVideoWindow::CreateSurfaces - Failed to create %s", kNames[i]);
    }
    UpdateVideoArea();
  }
  // The notice is rendered once and kept when surfaces are created again. If the raster or font
  // cannot be made the pointer stays null and DrawUnderrun does nothing, while the window works
  // on.
  if (!m_underrunText) {
    auto text = std::make_unique<TextRaster>();
    if (text->Create(200, 20, 32) && text->SetFont(16, "Arial", 700)) {
      text->DrawText(u"Video underrun", 0, 1, 0xFF0000);
      m_underrunText = std::move(text);
    }
  }
  m_surfacesReady = true;
  debugflags::WindowSurfacesCreation.Debug("----- Finsihed creating video window surfaces -----");
  return true;
}

void CVideoWindow::ClearVideoArea(DSurface& target, const DRect& window) {
  PixelImage* pixels = target.Pixels();
  if (pixels == nullptr || !HasWindow()) return;
  // In the small view just the picture area turns black, which leaves the borders around it
  // standing.
  FillRect(*pixels, m_largeView ? window : m_pictureArea, kBlack);
}

void CVideoWindow::DrawBorders(DSurface& target, const DRect& window) {
  if (!m_borders[0].IsCreated()) return;
  // The band's height follows from the left border's width: 40 pixels in an 800 wide window give a
  // ratio of 0.05, so a 600 high window gets bands of 30 rows.
  const int band = int(m_borderRatio * window.Height());
  const int L = m_borders[2].Width(), R = m_borders[3].Width();
  for (int b = 0; b < 2; ++b) {
    DSurface& picture = m_borders[b];
    if (!picture.IsCreated()) continue;
    const int top = b == 0 ? window.top : window.bottom - band, bottom = b == 0 ? window.top + band : window.bottom;
    const int pw = picture.Width(), ph = picture.Height();
    // The top and bottom pictures are split in three, so that their corners keep the side borders'
    // widths. With a 400 wide picture, side borders of 40 and a window of 800, the outer 40
    // columns go to the corners and the middle 320 go to the 720 columns between them.
    target.BltSurface(DRect{0, 0, std::min(L, pw), ph}, picture, DRect{window.left, top, window.left + L, bottom});
    target.BltSurface(DRect{std::max(pw - R, 0), 0, pw, ph}, picture, DRect{window.right - R, top, window.right, bottom});
    // The inner maximum keeps the source from getting a negative width when the picture is
    // narrower than both corners together: width 60 with corners of 40 gives 40 to 40, an empty
    // strip.
    target.BltSurface(DRect{std::min(L, pw), 0, std::max(pw - R, std::min(L, pw)), ph}, picture,
                      DRect{window.left + L, top, window.right - R, bottom});
  }
  // The side pictures fill just the rows between the two bands, as the corners were drawn with the
  // top and bottom pictures.
  if (m_borders[2].IsCreated())
    target.BltSurface(DRect{0, 0, m_borders[2].Width(), m_borders[2].Height()}, m_borders[2],
                      DRect{window.left, window.top + band, window.left + L, window.bottom - band});
  if (m_borders[3].IsCreated())
    target.BltSurface(DRect{0, 0, m_borders[3].Width(), m_borders[3].Height()}, m_borders[3],
                      DRect{window.right - R, window.top + band, window.right, window.bottom - band});
}

// The caller must keep `hold` in scope for as long as it uses the returned raw pointer, since
// `hold` is what keeps the track referenced. The result is null without an engine or when the
// track is not a VideoTrack.
VideoTrack* CVideoWindow::CurrentVideoTrack(Ptr<VTrack>& hold) const {
  if (m_editEngine == nullptr) return nullptr;
  hold = m_editEngine->GetNthTrackOfType(EditEngine::kVideo, 0);
  return dynamic_cast<VideoTrack*>(hold.get());
}

void CVideoWindow::DrawPicture(PixelImage& target, const DRect& dest, int frameWidth, int frameHeight,
                               const uint8_t* pixels, int pitch, int bits, int field, DRect* picture) {
  const FrameFit fit = FitFrameToRect(dest, frameWidth, frameHeight, 0, g_videoSettings.videoDisplayAspect);
  FramePixels frame{pixels, pitch, frameWidth, frameHeight, bits};
  m_painter.Paint(frame, target, fit.picture, field);
  // Repainting the bars with each frame also wipes burn-in text or guide marks that an earlier
  // update left on them.
  for (int i = 0; i < fit.barCount; ++i) FillRect(target, fit.bars[i], kBlack);
  if (picture) *picture = fit.picture;
}

void CVideoWindow::DrawBurnIn(VideoTrack& track, PixelImage& target, const DRect& window, const FRAME& f) {
  auto* cache = dynamic_cast<CVideoCache*>(track.GetVideoCache().get());
  if (cache == nullptr || window.Width() <= 0 || window.Height() <= 0) return;
  const int x0 = std::max(window.left, 0), y0 = std::max(window.top, 0);
  const int w = std::min(window.right, target.Width()) - x0, h = std::min(window.bottom, target.Height()) - y0;
  if (w <= 0 || h <= 0) return;
  // The position is stored as a fraction of the area, so one setting serves pictures of different
  // sizes: 0.25 is 200 pixels in an 800 wide window and 480 in a 1920 wide one.
  const int x = int(g_globalSetupSettings.burntInTimecodeXDelta * window.Width());
  const int y = int(g_globalSetupSettings.burntInTimecodeYDelta * window.Height());
  uint8_t* origin = reinterpret_cast<uint8_t*>(target.Line(y0) + x0);
  cache->DrawTimeCodeText(x, origin, w, h, target.BytesPerLine(), 32, f, y, 0);
}

void CVideoWindow::DrawAdrGuide(PixelImage& target, const DRect& dest) {
  VideoAdrGuideSource* source = m_adrGuide.load();
  if (source == nullptr) return;
  bool longLines = false;
  const int distance = source->GetGuideDistance(DisplayedFrame(), &longLines);
  const int kind = source->GetGuideKind();
  const uint32_t colour = kind == 1 ? 0xFF000000u : kind == 2 ? 0xFFFF0000u : 0xFFFFFFFFu;
  int width = 0;
  const std::vector<GuideLine> lines = AdrGuideLines(dest, distance, longLines, &width);
  // The first half of the list is drawn in translucent black and the second half in the guide's
  // colour, so AdrGuideLines has to return its lines in that order. Being drawn later, the
  // coloured lines end up on top where they overlap.
  for (std::size_t i = 0; i < lines.size(); ++i)
    DrawLine(target, lines[i], width, i < lines.size() / 2 ? 0x50000000u : colour);
}

void CVideoWindow::DrawUnderrun(PixelImage& target, const DRect& window) {
  if (!m_underrunText) return;
  const int left = window.left + 20, top = window.top + 20;
  // The 20 rows here and the 200 columns below are the raster size given to Create in
  // CreateSurfaces; reading further would run past the raster, so change them together.
  for (int y = 0; y < 20; ++y) {
    const int ty = top + y;
    if (ty < 0 || ty >= target.Height() || ty >= window.bottom) continue;
    const uint8_t* row = m_underrunText->GetLine(y);
    for (int x = 0; x < 200; ++x) {
      const int tx = left + x;
      if (tx < 0 || tx >= target.Width() || tx >= window.right) continue;
      const uint8_t* p = row + x * 4;
      // Just the raster's alpha byte is used, as the coverage of a fixed red: alpha 128 blends
      // with 0x80FF0000, which keeps the letters' edges smooth.
      if (p[3] != 0) BlendPixel(target.Line(ty)[tx], uint32_t(p[3]) << 24 | 0xFF0000u);
    }
  }
}

void CVideoWindow::UpdateAtTime(double time) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  const int advance = g_videoSettings.orvixVgaVideoOutputPlayAdvance;
  const SAMPLE64 position(time);
  const Transport transport = ReadTransport();
  if (!transport.present) return;
  // Restarts the underrun grace period, so the next playback gets its full allowance.
  if (!transport.playing) g_videoPlayCounter = 0;
  const bool dual = IsDualMonitorMode();
  if (g_videoSettings.useOverlayForVideo || !m_surfacesReady || (!g_globalSetupSettings.inVideoMode && !dual)) return;
  // At normal speed the position is rounded to the nearest frame and moved by the configured
  // advance; at other rates it is converted without the advance.
  const FRAME current =
      transport.rate == kNormalRate ? position.ToNearestFrame() + FRAME(advance) : position.ToFrame();
  int32_t frameIndex = 0;
  const int32_t offset = position.ToFrameAndSamples(&frameIndex);
  // PTU per frame divided by PTU per sample gives samples per frame. The lower bound of 1 prevents
  // a division by zero.
  const double samplesPerFrame =
      double(g_pTimeDomain->GetPtuPerFrame()) / double(std::max<int64_t>(g_pTimeDomain->GetPtuPerSample(), 1));
  const int byPosition = FieldByPosition(offset, samplesPerFrame);
  const bool large = m_largeView;
  const bool bothFields =
      large ? g_videoSettings.displayBothFieldsLargeView : g_videoSettings.displayBothFieldsSmallView;
  const int fieldSetting = large ? g_videoSettings.fieldToDisplayLargeView : g_videoSettings.fieldToDisplaySmallView;
  const int field = ResolveField(fieldSetting, transport.playing, byPosition);
  // A new field of the same frame also needs drawing, except when both fields are shown together
  // and the choice does not matter.
  const bool fieldChanged = !bothFields && field != g_videoLastField.load();
  if ((current.GetValue() == m_displayedFrame.load() && !fieldChanged) || m_editEngine == nullptr) return;

  std::lock_guard<std::recursive_mutex> child(m_childLock);
  const DRect window = GetRect();
  const bool visible = HasWindow();
  if (visible && !large) DrawBorders(m_target, window);
  Ptr<VTrack> trackHold;
  VideoTrack* track = CurrentVideoTrack(trackHold);
  if (track == nullptr) {
    if (visible) ClearVideoArea(m_target, window);
    return;
  }
  // While this flag is set a picture is drawn once and then left alone until Refresh makes the
  // displayed frame undefined again.
  if (track->GetFlagB() && m_displayedFrame.load() != FRAME::kUndefined) return;
  int32_t vw = 0, vh = 0;
  track->GetCacheDimensions(&vw, &vh);
  m_videoWidth = vw;
  m_videoHeight = vh;
  auto* cache = dynamic_cast<CVideoCache*>(track->GetVideoCache().get());
  if (cache == nullptr) return;
  Ptr<VVideoFrameBuffer> frame =
      track->GetFlagB() ? cache->GetRecordFrameBuffer() : cache->GetFrame(current);
  bool exact = true;
  if (!frame) {
    // Away from normal speed a neighbouring frame stands in for a missing one. At normal speed the
    // buffer stays null and the previous picture remains on screen.
    if (transport.rate != kNormalRate) frame = cache->GetNearestFrame(current);
    exact = false;
  }
  if (transport.playing) {
    const int counter = ++g_videoPlayCounter;
    // The first 74 counted updates of a playback are forgiven; from the 75th on a missing frame
    // counts. This branch is also the one place that sets m_frameOk back to true, so after a miss
    // the notice lasts until the counter has started over.
    if (counter < kUnderrunGrace) {
      m_frameOk = true;
    } else if (!exact) {
      m_frameOk = false;
      // The exchange stands before the option test, so the flag follows the run of misses even
      // without logging, and a long run yields a single message.
      if (!g_videoUnderrunLogged.exchange(true) && m_playTest)
        LogMessage("Failed to display frame %d while playing", int(current.GetValue()));
    } else if (g_videoUnderrunLogged.exchange(false) && m_playTest) {
      LogMessage("Started playback on frame %d while playing", int(current.GetValue()));
    }
  } else {
    g_videoUnderrunLogged = false;
  }
  if (!frame) return;
  auto* surface = dynamic_cast<DirectXVideoFrameBuffer*>(frame.get());
  if (surface == nullptr || !surface->valid) return;
  // The substitute is already on screen, so painting it again would gain nothing.
  if (!exact && surface->frameNumber == m_displayedFrame.load()) return;
  // A frame another thread holds (being loaded) is drawn by a later update.
  if (surface->IsFrameLocked()) return;
  const int drawnField = bothFields ? 0 : field;
  PixelImage* target = m_target.Pixels();
  bool drawn = false;
  if (surface->LockFrame()) {
    if (surface->Lock() && surface->GetPixels() != nullptr) {
      const int width = surface->width, height = surface->height;
      const int limitWidth = surface->bufferWidth > 0 ? surface->bufferWidth : width;
      const int limitRows = surface->bufferRows > 0 ? surface->bufferRows : height;
      const int bits = surface->bufferBitsPerPixel;
      // The frame's size is checked against its buffer before the painter reads it. A 720 by 576
      // frame at 32 bits with a pitch of 2880 needs 1658880 bytes; the 64-bit product cannot
      // overflow. A frame that fails leaves `drawn` false and is tried again by the next update.
      if (width > 0 && height > 0 && width <= limitWidth && height <= limitRows && (bits == 16 || bits == 32) &&
          int64_t(surface->GetPitch()) * height <= surface->GetSurfaceCapacity()) {
        if (visible && target != nullptr) {
          const DRect dest = large ? m_largeRect : m_pictureArea;
          DRect picture;
          DrawPicture(*target, dest, width, height, surface->GetPixels(), surface->GetPitch(), bits, drawnField,
                      &picture);
          m_lastPicture = picture;
          if (g_globalSetupSettings.burntInTimecode) DrawBurnIn(*track, *target, window, FRAME(int32_t(surface->frameNumber)));
          // The marks relate to the picture itself in the large view, but to the whole window,
          // borders included, in the small one.
          DrawAdrGuide(*target, large ? picture : window);
        }
        if (dual && m_display) {
          const bool bothDual = g_videoSettings.displayBothFieldsLargeView;
          // The callback runs under the surface's own non-recursive lock, so it must not call that
          // object's other methods. It reads the same locked pixels as the drawing above and must
          // therefore finish before Unlock.
          m_displaySurface.WithPicture([&](PixelImage* second, const DRect& dest) {
            if (second == nullptr) return;
            const FrameFit fit = FitFrameToRect(dest, width, height, 0, g_videoSettings.videoDisplayAspect);
            FramePixels pixels{surface->GetPixels(), surface->GetPitch(), width, height, bits};
            m_displayPainter.Paint(pixels, *second, fit.picture, bothDual ? 0 : field);
            for (int i = 0; i < fit.barCount; ++i) FillRect(*second, fit.bars[i], kBlack);
            if (g_globalSetupSettings.burntInTimecode) DrawBurnIn(*track, *second, fit.picture, FRAME(int32_t(surface->frameNumber)));
            DrawAdrGuide(*second, fit.picture);
          });
        }
        drawn = true;
      }
      surface->Unlock();
    }
    surface->UnlockFrame();
  }
  if (!drawn) return;
  if (drawnField != 0) g_videoLastField = drawnField;
  m_lastDrawnField = drawnField;
  if (visible && target != nullptr && g_videoSettings.displayVideoUnderrunMessage && !m_frameOk)
    DrawUnderrun(*target, window);
  // Records the frame really drawn, not the one asked for. If 120 was wanted and 118 stood in, the
  // next update still sees a difference and looks for 120 again. Recorded only after drawing, so a
  // failed attempt is repeated.
  m_displayedFrame = int32_t(surface->frameNumber);
  // The field is passed one lower than it is used here: 0, 1 and 2 become -1, 0 and 1.
  track->NotifyCache(int32_t(surface->frameNumber), field - 1, transport.rate);
}

// ---- the burn-in box ----

void CVideoWindow::BurnInBoxSize(int* width, int* height) const {
  *width = *height = 0;
  Ptr<VTrack> hold;
  VideoTrack* track = CurrentVideoTrack(hold);
  if (track == nullptr) return;
  int32_t bw = 0, bh = 0, fw = 0, fh = 0;
  track->GetCacheTextExtent(&bw, &bh);
  track->GetCacheDimensions(&fw, &fh);
  const DRect window = GetRect();
  *width = ScaleBurnInBox(bw, window.Width(), fw);
  *height = ScaleBurnInBox(bh, window.Height(), fh);
}

void CVideoWindow::OnLButtonDown(int x, int y) {
  if (!g_globalSetupSettings.burntInTimecode) return;
  if (Widget()) Widget()->grabMouse();
  m_captured = true;
  m_dragging = false;
  BurnInBoxSize(&m_boxWidth, &m_boxHeight);
  // No track or an empty text gives a zero size and no drag. The mouse stays grabbed until
  // OnLButtonUp releases it.
  if (m_boxWidth <= 0 || m_boxHeight <= 0) return;
  const DRect window = GetRect();
  const int bx = int(window.Width() * g_globalSetupSettings.burntInTimecodeXDelta);
  const int by = int(window.Height() * g_globalSetupSettings.burntInTimecodeYDelta);
  // The box can be caught up to 10 pixels beyond its left and top edges: at x = 80 and 120 wide,
  // presses from 70 to 200 count. The grab offset may thus be as low as -10.
  if (x >= bx - 10 && x <= bx + m_boxWidth && y >= by - 10 && y <= by + m_boxHeight) {
    m_grabX = x - bx;
    m_grabY = y - by;
    m_dragX = bx;
    m_dragY = by;
    m_moved = false;
    m_dragging = true;
    if (m_input) static_cast<VideoWindowInput*>(m_input.get())->StartTimer();
  }
}

void CVideoWindow::OnMouseMove(int x, int y, bool leftHeld) {
  if (!g_globalSetupSettings.burntInTimecode) return;
  const DRect window = GetRect();
  if (m_dragging) {
    const DPoint p = ClampBurnInBox(x, y, m_grabX, m_grabY, window.Width(), window.Height(), m_boxWidth, m_boxHeight);
    if (p.x == m_dragX && p.y == m_dragY) return;
    m_dragX = p.x;
    m_dragY = p.y;
    // Kept as a fraction of the window, as DrawBurnIn expects: 200 of 800 pixels becomes 0.25. The
    // size test avoids dividing by zero.
    if (window.Width() > 0) g_globalSetupSettings.burntInTimecodeXDelta = double(p.x) / window.Width();
    if (window.Height() > 0) g_globalSetupSettings.burntInTimecodeYDelta = double(p.y) / window.Height();
    // During playback the next frame shows the new position anyway. When stopped the frame number
    // does not change, so the redraw has to be forced.
    if (!ReadTransport().playing) {
      m_moved = true;
      Refresh();
    }
    return;
  }
  (void)leftHeld;
}

// Gives one further redraw after movement while stopped, then idles until the box moves again.
void CVideoWindow::OnDragTimer() {
  if (m_dragging && m_moved) {
    Refresh();
    m_moved = false;
  }
}

void CVideoWindow::PostDoubleClickAction() {
  Actions::GetInstance().Dispatch(CreateActionWithInts(kSwitchVideoViewMode, 2, 0));
}

void CVideoWindow::OnLButtonUp(int x, int y) {
  const int64_t now = m_ticks ? m_ticks() : 0;
  // The view switches on the release that ends a double click, if it comes within 400 ms: a double
  // click at 10000 and a release at 10300 dispatch, a release at 10500 does not. Clearing the time
  // keeps one double click from acting twice.
  if (m_lastDoubleClick != 0 && now - m_lastDoubleClick <= kDoubleClickReleaseMs) {
    m_lastDoubleClick = 0;
    PostDoubleClickAction();
  }
  if (m_dragging) {
    // Applies the release position while m_dragging is still set, because OnMouseMove ignores
    // moves outside a drag.
    OnMouseMove(x, y, true);
    if (!ReadTransport().playing) Refresh();
  }
  if (m_input) static_cast<VideoWindowInput*>(m_input.get())->StopTimer();
  m_dragging = false;
  m_moved = false;
  if (m_captured && Widget()) Widget()->releaseMouse();
  m_captured = false;
}

void CVideoWindow::OnLButtonDblClk() {
  m_lastDoubleClick = m_ticks ? m_ticks() : 1;
  // Zero means that no double click is pending, so a clock reading of exactly 0 is stored as 1.
  if (m_lastDoubleClick == 0) m_lastDoubleClick = 1;
}

// ---- the video display window ----

void CVideoWindow::OpenVideoDisplay() {
  if (!m_display) {
    m_display = std::make_unique<CVideoDisplayDialog>(m_displaySurface);
    // Placed before its width and height are read below, so that the picture gets the size of the
    // placed window.
    m_display->PlaceOnDesktop();
    m_display->show();
    m_display->lower();
    m_displaySurface.Create(m_display->width(), m_display->height());
    m_displaySurface.SetDestination(m_display->DestinationRect());
  }
}

void CVideoWindow::CloseVideoDisplay() {
  // While dual-monitor mode still holds, a request to close makes sure that the window is open
  // instead. It is closed once the setting or the desktop no longer qualifies.
  if (IsDualMonitorMode()) {
    OpenVideoDisplay();
    return;
  }
  if (m_display) {
    // The window goes before its picture is released, since it was built on that surface.
    m_display->hide();
    m_display.reset();
    m_displaySurface.Release();
  }
}
