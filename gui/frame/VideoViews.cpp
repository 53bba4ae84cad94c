/*
 * Creates the video child windows inside a display window, lays them out in a band and takes them
 * out again. Attach comes first, because it sets the display pointer that Place and Detach test
 * before doing anything. Place then positions the windows, and Tick feeds the play position to the
 * timecode panel's meters. Time comes from the audio engine, which is looked up anew at each use
 * and read as zero when there is none.
 */
#include "gui/frame/VideoViews.h"

#include <QWidget>

#include <algorithm>

#include "base/Log.h"
#include "engines/VAVEngine.h"
#include "gui/draw/CDXWin.h"
#include "gui/draw/CommandRouter.h"
#include "gui/views/CTimeCalculator.h"
#include "gui/views/CTimecodeDisplay.h"
#include "timeline/model/ADRNode.h"
#include "gui/views/CVideoControlsDialog.h"
#include "gui/views/CVideoLocatorDialog.h"
#include "gui/views/CVideoTimeCodeDialog.h"
#include "gui/views/CVideoWindow.h"
#include "runtime/RegistryConfig.h"
#include "timeline/edit/EditEngine.h"

namespace {
constexpr int kTimeDifferenceCommand = 33886;
constexpr int kTimecodeDisplayCommand = 34059;
}  // namespace

VideoViews::VideoViews() = default;

// Detach uses the display, so the display has to outlive this object unless Detach was called
// before.
VideoViews::~VideoViews() { Detach(); }

bool VideoViews::Wanted() { return g_globalSetupSettings.inVideoMode || CVideoWindow::IsDualMonitorMode(); }

// Width 1280, top 100 and client height 1000 give a picture 390 high (V) and 520 wide (X), a band
// of 555 (J) and a left column of 345 (C). The bottom is 100 + 555 - 26 = 629, so the timecode
// panel runs from 490 to 629 and the locators from 865 to 1280.
VideoBandLayout VideoViews::LayOut(int width, int top, int clientHeight) {
  VideoBandLayout l;
  const int V = std::max(clientHeight * 100 / 256, 1);
  const int X = std::min(V * 4 / 3, std::max(width, 1));
  const int J = std::max(clientHeight * 10 / 18, V + 1);
  // Dividing by 2.2 and not by 2 leaves the right side wider: of 760 spare pixels, 345 go to the
  // controls and 415 to the locators.
  const int C = std::max(int((width - X) / 2.2), 0);
  const int bottom = top + J - (clientHeight / 38);
  l.controls = DRect{0, top, C, bottom};
  l.video = DRect{C, top, C + X, top + V};
  l.timecode = DRect{C, top + V, C + X, bottom};
  // The right edge never falls left of the left edge, even for a width of zero, where X is still
  // 1.
  l.locators = DRect{C + X, top, std::max(width, C + X), bottom};
  l.bottom = bottom;
  return l;
}

// Refuses a second call until Detach has run. A window that fails to be created is only logged,
// and the result is still true.
bool VideoViews::Attach(CDXWin& display, QWidget* host, EditEngine* engine, CommandRouter* router) {
  if (m_display != nullptr || host == nullptr) return false;
  m_display = &display;
  // The picture follows the engine's play position.
  display.SetTimeSource([] {
    const Ptr<VAVEngine> audio = TheAudioEngine();
    const SAMPLE64 now = audio ? audio->GetCurrentTimeValue() : SAMPLE64(int64_t(0));
    return now.IsDefined() ? now.GetSamples() : 0.0;
  });
  m_video = std::make_unique<CVideoWindow>();
  m_locators = std::make_unique<CVideoLocatorDialog>();
  m_timecode = std::make_unique<CVideoTimeCodeDialog>();
  m_controls = std::make_unique<CVideoControlsDialog>();
  m_ravelLogo = std::make_unique<CRavelLogoDialog>();
  m_video->SetEditEngine(engine);
  m_locators->SetEditEngine(engine);
  m_timecode->SetEditEngine(engine);
  m_controls->SetEditEngine(engine);
  // The element type is spelled out because the pointers are of different classes, and a bare
  // braced list would not compile.
  for (VDDChildWin* child : std::initializer_list<VDDChildWin*>{m_video.get(), m_timecode.get(), m_controls.get(),
                                                                 m_locators.get(), m_ravelLogo.get()})
    display.AddChildWindow(child);
  if (!m_video->Create(host, false, true)) LogMessage("CMainFrame::SetupWindows - Failed in create of videoWindow");
  if (!m_timecode->Create(host, false, true))
    LogMessage("CMainFrame::SetupWindows - Failed in create of video time code dialog");
  if (!m_controls->Create(host, false, false))
    LogMessage("CMainFrame::SetupWindows - Failed in create of video controls dialog");
  if (!m_locators->Create(host, false, true)) LogMessage("CMainFrame::SetupWindows - Failed in create of locator dialog");
  if (!m_ravelLogo->Create(host, false, false))
    LogMessage("CMainFrame::SetupWindows - Failed in create of ravel logo dialog");
  m_locators->RefreshLocators(true, false);
  if (router != nullptr) {
    router->OnCommand(kTimeDifferenceCommand, [host] {
      CTimeCalculator calculator(host);
      const Ptr<VAVEngine> audio = TheAudioEngine();
      const EditEngine* edit = EditEngine::Get();
      const SAMPLE64 now = audio ? audio->GetCurrentTimeValue() : SAMPLE64(int64_t(0));
      const SAMPLE64 in = edit != nullptr ? edit->GetInPoint() : SAMPLE64(int64_t(0));
      // Shows the distance between the play position and the in point, or zero when no in point is
      // defined.
      calculator.SetDuration(in.IsDefined() ? now.AbsDifference(in) : SAMPLE64(int64_t(0)));
      calculator.DoModal();
    });
    // Toggled off, the display goes; toggled on, a new one is made (one left hidden
    // goes first).
    router->OnCommand(kTimecodeDisplayCommand, [this, host] {
      // Read before the reset, which destroys the panel being asked.
      const bool shown = m_timecodeDisplay && m_timecodeDisplay->isVisible();
      m_timecodeDisplay.reset();
      if (shown) return;
      auto* panel = new CTimecodeDisplay(host);
      panel->SetCurrentCue(m_cue);
      panel->CreateFromTemplate(host);
      m_timecodeDisplay.reset(panel);
      m_timecodeDisplay->show();
    });
    router->OnUpdate(kTimecodeDisplayCommand,
                     [this](CmdUI& ui) { ui.SetCheck(m_timecodeDisplay && m_timecodeDisplay->isVisible()); });
  }
  return true;
}

CTimecodeDisplay* VideoViews::TimecodeDisplay() const {
  // The cast holds because the toggle command in Attach, the one place that fills this member,
  // stores a CTimecodeDisplay.
  return static_cast<CTimecodeDisplay*>(m_timecodeDisplay.get());
}

void VideoViews::SetCurrentCue(const Ptr<ADRNode>& cue) {
  // Kept even with no panel open, since the toggle command gives it to each new one.
  m_cue = cue;
  if (CTimecodeDisplay* display = TimecodeDisplay()) display->SetCurrentCue(cue);
}

int VideoViews::Place(int width, int top, int clientHeight) {
  // Before Attach the band takes no height, so whatever follows it starts at `top`.
  if (m_display == nullptr) return top;
  const VideoBandLayout l = LayOut(width, top, clientHeight);
  m_controls->MoveWindow(l.controls);
  m_video->SetWindowRect(l.video);
  // The large view gets the full width and the whole client height from `top`, not just the band.
  m_video->SetLargeViewRect(DRect{0, top, width, top + clientHeight});
  m_timecode->MoveWindow(l.timecode);
  m_locators->MoveWindow(l.locators);
  m_locators->UpdateLayout();
  m_ravelLogo->SetWindowVisible(false);
  if (QWidget* logo = m_ravelLogo->Widget()) logo->hide();
  return l.bottom;
}

void VideoViews::Tick() {
  if (!m_timecode) return;
  const Ptr<VAVEngine> engine = TheAudioEngine();
  m_timecode->UpdateMeters(engine ? engine->GetCurrentTimeValue() : SAMPLE64(int64_t(0)));
}

// Does nothing when not attached, so the destructor may call it again. The children leave the
// display before they are destroyed, so it is not left holding a destroyed window.
void VideoViews::Detach() {
  if (m_display == nullptr) return;
  for (VDDChildWin* child : std::initializer_list<VDDChildWin*>{m_video.get(), m_timecode.get(), m_controls.get(),
                                                                 m_locators.get(), m_ravelLogo.get()})
    m_display->RemoveChildWindow(child);
  m_ravelLogo->DestroyWindow();
  m_locators->DestroyWindow();
  m_controls->DestroyWindow();
  m_timecode->DestroyWindow();
  m_video->DestroyWindow();
  m_timecodeDisplay.reset();
  // Clearing the pointer lets Attach run again. The old child objects stay until then and are
  // replaced by new ones.
  m_display = nullptr;
}
