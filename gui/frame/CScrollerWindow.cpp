/*
 * Stacks the scrolling strips of one window, an optional video strip above equally high audio
 * strips, and turns mouse gestures on them into moves of the play position. The layout of each
 * slot is kept apart from its scroller, so CreateSurfaces can rebuild the scrollers on a new
 * device. OnButtonDown records the state that OnMouseMove and OnLButtonUp read to tell a click, a
 * scroll and a pull of the playhead line apart. A recursive lock guards the slots, and drawing
 * gives up its turn instead of waiting for it.
 */
#include "gui/frame/CScrollerWindow.h"

#include <algorithm>
#include <cmath>

#include "actions/Action.h"
#include "actions/ActionArguments.h"
#include "actions/ActionPrototypes.h"
#include "actions/Actions.h"
#include "base/Log.h"
#include "engines/VAVEngine.h"
#include "runtime/RegistryConfig.h"
#include "gui/views/CAudioScroller.h"
#include "gui/views/CVideoScroller.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/VClip.h"

CScrollerWindow::CScrollerWindow() = default;

CScrollerWindow::~CScrollerWindow() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  for (Ptr<CScroller>& s : m_slots) {
    if (s) s->Cleanup(false);
    s.Release();
  }
}

// Expects the caller to hold the lock. A slot that already has a scroller keeps it and only gets
// the new strip, so changing a slot between video and audio needs it emptied first.
bool CScrollerWindow::MakeScroller(int slot, bool video, int y, int height) {
  if (!m_slots[slot]) {
    const DSurface target = m_back != nullptr ? *m_back : DSurface();
    m_slots[slot] = video ? Ptr<CScroller>(new CVideoScroller(m_device, target))
                          : Ptr<CScroller>(new CAudioScroller(m_device, target));
  }
  m_layout[slot] = Strip{slot, y, height, video};
  const int width = m_stripWidth > 0 ? m_stripWidth : std::max(1, GetRect().Width());
  if (!m_device) return true;  // the surfaces follow with CreateSurfaces
  // Strips are stored relative to the window, while the surfaces want the position on the back
  // surface, hence the window's top is added.
  return m_slots[slot]->CreateScrollSurfaces(0, GetRect().top + y, width, height);
}

bool CScrollerWindow::CreateScrollers(int n, bool v, bool rebuildAll) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  // The lock is recursive and would let a nested DrawScene on the same thread through; this flag
  // keeps it out until the slots are complete.
  m_ready = false;
  LogMessage("----- Creating audio/video scrollers -----");
  n = std::clamp(n, 0, kMaxScrollers);
  // Without rebuildAll only the slots beyond the new count are emptied: going from 5 to 3 clears
  // slot 3 upward and keeps 0 to 2.
  for (int i = rebuildAll ? 0 : n; i < kMaxScrollers; ++i) {
    if (m_slots[i]) m_slots[i]->Cleanup(false);
    m_slots[i].Release();
    m_layout[i] = Strip{};
  }
  m_count = n;
  if (n == 0) {
    m_shown = false;
    m_ready = true;
    return true;
  }
  m_shown = true;
  m_videoOnly = n == 1 && v;
  int first = 0, y = 0, height = kTotalHeight / n;
  if (v) {
    if (!MakeScroller(0, true, 0, kVideoStripHeight)) {
      LogMessage("CScrollerWindow::CreateScrollers - Failed to create video scroller");
      m_ready = true;
      return false;
    }
    if (n == 1) {
      LogMessage("----- Finished creating audio/video scrollers -----");
      m_ready = true;
      return true;
    }
    first = 1;
    y = kVideoStripHeight;
    // Integer division: the audio strips share what the video strip leaves, and any remainder
    // stays unused at the bottom.
    height = (kTotalHeight - kVideoStripHeight) / (n - 1);
  }
  for (int i = first; i < n; ++i, y += height) {
    if (!MakeScroller(i, false, y, height)) {
      LogMessage("CScrollerWindow::CreateScrollers - Failed to create scroller");
      m_ready = true;
      return false;
    }
  }
  LogMessage("----- Finished creating audio/video scrollers -----");
  m_ready = true;
  return true;
}

// Moves the scrollers to a new device. A failed call leaves m_ready false, so DrawScene draws
// nothing until a later success sets it again.
bool CScrollerWindow::CreateSurfaces(Ptr<CAccelDrawing> device, DSurface* backSurface) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  m_ready = false;
  if (!device || backSurface == nullptr) {
    LogMessage("CScrollerWindow::CreateSurfaces - Invalid parameter passed in");
    return false;
  }
  if (!VDDChildWin::CreateSurfaces(device, backSurface)) return false;
  // Stored before the loop because MakeScroller reads both.
  m_device = device;
  m_back = backSurface;
  const int width = m_stripWidth > 0 ? m_stripWidth : std::max(1, GetRect().Width());
  for (int i = 0; i < m_count; ++i) {
    if (m_slots[i]) {
      // Emptied first, since MakeScroller builds a scroller only for an empty slot and each one is
      // tied to the device it was built with.
      m_slots[i].Release();
      MakeScroller(i, m_layout[i].video, m_layout[i].y, m_layout[i].height);
    }
  }
  (void)width;
  m_ready = true;
  return true;
}

void CScrollerWindow::UpdateAtTime(double) {
  if (!m_shown || !HasWindow() || m_back == nullptr) return;
  const DRect r = GetRect();
  m_back->Fill(0, &r);
}

void CScrollerWindow::DrawScene(double, double time, int) {
  // Never waits: while another thread rebuilds the strips or handles the mouse, this frame is
  // skipped.
  std::unique_lock<std::recursive_mutex> hold(m_lock, std::try_to_lock);
  if (!hold.owns_lock() || !m_ready || !m_shown || !HasWindow()) return;
  const DRect r = GetRect();
  const SAMPLE64 t(time);
  for (int i = 0; i < m_count; ++i) {
    const Ptr<CScroller>& s = m_slots[i];
    if (!s || !s->IsFilled()) continue;
    const DRect strip{r.left, r.top + m_layout[i].y, r.right, r.top + m_layout[i].y + m_layout[i].height};
    // The last argument is false only for audio strips during a drag; video strips always get
    // true.
    s->Redraw(t, strip, !(m_dragging && !m_layout[i].video));
  }
}

std::vector<CScrollerWindow::Strip> CScrollerWindow::Strips() const {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  std::vector<Strip> out;
  for (int i = 0; i < m_count; ++i) {
    if (m_slots[i]) out.push_back(m_layout[i]);
  }
  return out;
}

int CScrollerWindow::CountScrollers(int& video, int& audio) const {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  video = audio = 0;
  for (const Ptr<CScroller>& s : m_slots) {
    if (!s) continue;
    if (std::string(s->GetClassName()) == "CVideoScroller") ++video;
    else ++audio;
  }
  return video + audio;
}

Ptr<CScroller> CScrollerWindow::Scroller(int slot) const {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return slot >= 0 && slot < kMaxScrollers ? m_slots[slot] : Ptr<CScroller>();
}

bool CScrollerWindow::ContainsPoint(int x, int y) const {
  if (!HasWindow() || !m_shown) return false;
  const DRect r = GetRect();
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

bool CScrollerWindow::SetupDragFrame(const Ptr<VClip>& clip, const SAMPLE64&) {
  if (!clip || std::string(clip->GetClassName()) != "VideoClip") return false;
  if (!m_dragTexture.CreateTexture(kDragFrameWidth, kDragFrameHeight, false, 0)) {
    LogMessage("CScrollerWindow::SetupDragFrame - failed to create dragFrameTexture");
    return false;
  }
  m_dragTexture.Fill(0xFF808080u, nullptr);
  // Keeps the dragged picture's position outside the window until the first mouse move.
  m_pointerX = m_pointerY = -1000;
  m_dragFrameActive = true;
  return true;
}

int CScrollerWindow::SlotAtY(int y) const {
  for (int i = 0; i < m_count; ++i) {
    // The lower edge is exclusive: a strip at y 0 with height 60 takes 59, and 60 belongs to the
    // next.
    if (m_slots[i] && m_layout[i].y <= y && y < m_layout[i].y + m_layout[i].height) return i;
  }
  return -1;
}

// Sends the move as an action instead of setting the engine's time, through m_actions if one was
// given.
bool CScrollerWindow::Locate(const SAMPLE64& time) {
  Actions& a = m_actions != nullptr ? *m_actions : Actions::GetInstance();
  Ptr<Action> action = CreateAction(133);
  GetActionArguments<133>(*action).SetParam1(time);
  return a.Dispatch(action);
}

void CScrollerWindow::OnButtonDown(int x, int y) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (!m_shown) return;
  m_downX = m_lastX = x;
  m_downY = m_lastY = y;
  const int slot = SlotAtY(y);
  // Zero marks a press outside the strips, which OnMouseMove then ignores.
  m_downSamplesPerPixel = slot < 0 ? 0 : m_slots[slot]->GetSamplesPerPixel();
  // The line can be gripped within 3 pixels: at x 200, from 197 to 203.
  m_playheadLine = slot >= 0 && std::abs(x - m_slots[slot]->GetPlayheadX()) <= 3;
}

void CScrollerWindow::OnMouseMove(bool held, int x, int y) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (!m_shown || !held) return;
  if (m_dragFrameActive) {
    m_pointerX = x, m_pointerY = y;
    return;
  }
  const int right = GetRect().Width();
  if (m_playheadLine) {
    const int a = right / 4;
    // The playhead may leave the centre by a quarter of the width. At width 800, x 500 gives 101,
    // while x 790 gives 391 and is held at 200. All scrollers get the same offset, so their lines
    // stay aligned.
    const int offset = std::clamp(x + 1 - right / 2, -a, a);
    for (const Ptr<CScroller>& s : m_slots) {
      if (s) s->SetPlayheadOffset(offset);
    }
    return;
  }
  if (m_downSamplesPerPixel == 0) return;
  // The picture follows the pointer, so a drag to the right goes back in time: 5 pixels at 100
  // samples each give -500.
  const double d = -(m_downSamplesPerPixel * (x - m_lastX));
  m_lastX = x, m_lastY = y;
  m_dragging = true;
  const Ptr<VAVEngine> engine = TheAudioEngine();
  if (g_audioEngineSettings.audioJogging != 0 && engine) {
    // Jogging: the engine moves by the samples the pixels cover and plays them.
    const int64_t samples = std::llround(d);
    if (samples != 0) engine->JogBy(samples);
    return;
  }
  const SAMPLE64 now = engine ? engine->GetCurrentTimeValue() : (m_edit ? m_edit->GetCurrentTime() : SAMPLE64(int64_t(0)));
  Locate(now + SAMPLE64(d));
}

void CScrollerWindow::OnLButtonUp(int x, int y) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  // Cleared before the test of m_shown, so strips hidden in mid-drag do not stay in that state.
  m_dragging = false;
  if (!m_shown) return;
  y = std::min(y, GetRect().Height() - 1);
  const int slot = SlotAtY(y);
  if (m_dragFrameActive) {
    // The drag ends wherever the button is released; the clip is dropped only over a strip and
    // with an edit engine.
    m_dragFrameActive = false;
    m_dragTexture.Release();
    if (slot >= 0 && m_edit != nullptr) {
      const Ptr<CScroller>& s = m_slots[slot];
      // Pixels from the playhead become samples: scroll time 10000, playhead at 400, x 410 and 100
      // samples per pixel give 11000.
      const SAMPLE64 t = s->GetScrollTime() + SAMPLE64((x - s->GetPlayheadX()) * s->GetSamplesPerPixel());
      m_edit->DropPickedUpClip(0, 1000, t);
    }
    return;
  }
  // Only a release on the very pixel of the press is a click.
  if (x == m_downX && y == m_downY && slot >= 0) {
    const Ptr<CScroller>& s = m_slots[slot];
    SAMPLE64 t = s->GetScrollTime() + SAMPLE64((x - s->GetPlayheadX()) * s->GetSamplesPerPixel());
    if (s->SnapsToFrames()) t = SAMPLE64(t.ToFrame());
    Locate(t);
  }
}

void CScrollerWindow::OnRButtonUp(int x, int y) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  m_dragging = false;
  const int slot = SlotAtY(y);
  if (!m_shown || slot < 0 || x != m_downX || y != m_downY) return;
  const Ptr<CScroller>& s = m_slots[slot];
  // Unlike the left click, this does not snap to frames.
  Locate(s->GetScrollTime() + SAMPLE64((x - s->GetPlayheadX()) * s->GetSamplesPerPixel()));
}
