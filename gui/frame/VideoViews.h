// The video windows of the main window: the picture (CVideoWindow), the timecode
// panel under it, the controls panel on its left and the locator strip on its right,
// drawn in the main window's display window, and in dual-monitor mode the video display
// window on the second monitor; with them the Ravel mode's logo panel. The main window
// makes them when "In Video Mode" is on or two monitors are present (the main frame
// also in the Ravel mode), and gives them a band of its work area (the main frame the
// places of its layout).
#pragma once

#include <memory>

#include "base/Ptr.h"
#include "gui/draw/DSurface.h"

class ADRNode;
class CDXWin;
class CRavelLogoDialog;
class CTimecodeDisplay;
class CVideoControlsDialog;
class CVideoLocatorDialog;
class CVideoTimeCodeDialog;
class CVideoWindow;
class CommandRouter;
class EditEngine;
class QTimer;
class QWidget;
class VDDChildWin;

/// The places of the four windows in a band.
struct VideoBandLayout {
  DRect controls, video, timecode, locators;
  int bottom = 0;
};

class VideoViews {
 public:
  VideoViews();
  ~VideoViews();

  /// Whether the main window shows the video windows (video mode or two monitors).
  static bool Wanted();
  /// The band's layout for a band starting at `top` across `width` of a client
  /// `clientHeight` high: the picture 4:3 at 1 / 2.56 of the client height, the timecode
  /// panel under it, the controls on the left and the locator strip on the right.
  static VideoBandLayout LayOut(int width, int top, int clientHeight);

  /// Makes the windows as children of `display` in its widget `host`; their surfaces are
  /// made with the display's. The menu commands "Time Difference" (33886) and
  /// "&Timecode Display" (34059) go to `router` when given.
  bool Attach(CDXWin& display, QWidget* host, EditEngine* engine, CommandRouter* router);
  /// Moves the windows into a band under `top` (the Ravel logo hidden); the band's bottom.
  int Place(int width, int top, int clientHeight);
  /// The windows leave the display window (before it goes).
  void Detach();
  /// The main frame's play-head timer: the timecode panel's meters.
  void Tick();

  CVideoWindow* Video() const { return m_video.get(); }
  CVideoLocatorDialog* Locators() const { return m_locators.get(); }
  CVideoTimeCodeDialog* Timecode() const { return m_timecode.get(); }
  /// The floating "Timecode Display" (null until first opened).
  CTimecodeDisplay* TimecodeDisplay() const;
  /// The ADR cue a timecode display opened later is given.
  void SetCurrentCue(const Ptr<ADRNode>& cue);
  CVideoControlsDialog* Controls() const { return m_controls.get(); }
  CRavelLogoDialog* RavelLogo() const { return m_ravelLogo.get(); }

 private:
  CDXWin* m_display = nullptr;
  std::unique_ptr<CVideoWindow> m_video;
  std::unique_ptr<CVideoLocatorDialog> m_locators;
  std::unique_ptr<CVideoTimeCodeDialog> m_timecode;
  std::unique_ptr<CVideoControlsDialog> m_controls;
  std::unique_ptr<CRavelLogoDialog> m_ravelLogo;
  std::unique_ptr<QWidget> m_timecodeDisplay;
  Ptr<ADRNode> m_cue;
};
