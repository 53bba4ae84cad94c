// The display window: it owns the display surfaces (the front image the window shows and
// the back surface every drawn child window draws into), the drawing device on the back
// surface, the list of drawn child windows, the popup table and the frame loop.
//
// The frame loop runs on the frame timer's thread (FrameLoopServices): one one-shot
// call per frame, re-armed at the end of each call and never two at once. Each call
// presents the frame drawn by the previous one (the back surface copied to the front
// image under the device lock, then one coalesced repaint posted to the window) and
// draws the next. It touches surfaces only, never a widget; the window (DDWinView) is
// reached through calls that post to the GUI thread.
//
// This class is free of Qt; its window is DDWinWidget. Exactly one exists at a time:
// the constructor records it process-wide (GetDDWin).
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "base/Ptr.h"
#include "gui/draw/CAccelDrawing.h"
#include "gui/draw/CRGB_Functions.h"
#include "gui/draw/DSurface.h"
#include "gui/draw/DXHelperFunctions.h"
#include "gui/draw/FrameLoopServices.h"

class VDDChildWin;
class QWidget;

// Display results of the cooperative level and the raster.
constexpr DXResult kDDERR_EXCLUSIVEMODEALREADYSET = static_cast<DXResult>(0x88760245);
constexpr DXResult kDDERR_WRONGMODE = static_cast<DXResult>(0x8876024B);
constexpr DXResult kDDERR_VERTICALBLANKINPROGRESS = static_cast<DXResult>(0x88760219);
constexpr DXResult kDDERR_INVALIDRECT = static_cast<DXResult>(0x88760096);

/// What the display window needs of its window. PostUpdate, PostAppMessage and
/// ReportThreadFailure may be called from any thread; the rest from the GUI thread.
class DDWinView {
 public:
  virtual ~DDWinView() = default;
  /// Repaint the window from the front image soon (posted; may coalesce).
  virtual void PostUpdate() = 0;
  /// Posts an application message to the window's parent frame.
  virtual void PostAppMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
  /// Hands a failure of another thread to the GUI thread, which shows it and ends the
  /// program when `fatal`.
  virtual void ReportThreadFailure(const std::string& what, bool fatal) = 0;
  /// The client rectangle (0, 0, width, height).
  virtual DRect ClientRect() = 0;
  /// The screen the window is on: (0, 0, width, height), its depth and refresh rate.
  virtual DRect ScreenRect() = 0;
  virtual int ScreenDepth() = 0;
  virtual int ScreenRefreshRate() = 0;
  /// The client area's top-left corner in screen coordinates.
  virtual DPoint ClientOrigin() = 0;
  /// Full screen: a frameless full-screen top-level window; else back at `saved`.
  virtual void SetFullScreen(bool on, const DRect& saved) = 0;
  virtual void ShowMessageBox(const std::string& text) = 0;
};

class CDDWin : public CRGB_Functions {
 public:
  static constexpr int kMaxPopups = 50;
  static constexpr int kChildGrowth = 50;
  static constexpr int kMaxDrivers = 10;
  static constexpr int kMaxModes = 100;
  static constexpr int kBandLines = 300;

  explicit CDDWin(FrameLoopServices& services = SystemFrameLoopServices());
  ~CDDWin() override;
  CDDWin(const CDDWin&) = delete;
  CDDWin& operator=(const CDDWin&) = delete;

  /// The display window of the process, or null.
  static CDDWin* GetDDWin();

  // ---- the window ----
  /// Makes the window as a child of `parent` at `rect` (DDWinWidget.cpp). False when the
  /// creation sequence refused it.
  bool Create(const char* title, QWidget* parent, const DRect& rect);
  /// The widget made by Create (GUI thread), or null.
  QWidget* Widget() const { return m_widget; }
  /// The window's messages, called by its widget (or a test's stand-in) on the GUI thread.
  void SetView(DDWinView* view) { m_view = view; }
  /// Makes the window a windowed child at `rect` (parent client coordinates); Create
  /// does this before the creation sequence.
  void SetWindowedChild(const DRect& rect) {
    m_savedRect = rect;
    m_windowed = true;
    m_childMode = true;
  }
  /// WM_CREATE: 0, or -1 to refuse the window.
  int OnCreate();
  void OnDestroy();
  /// WM_SIZE: minimise or hide disables drawing, any other size enables it.
  void OnSize(uint32_t type, int width, int height);
  void OnActivateApp(bool active);
  /// Alt+Enter: windowed and full screen.
  bool ChangeWindowMode();

  // ---- virtual operations ----
  virtual void DrawFrameNow();
  /// The update pass of a frame.
  virtual void DrawScene(double time) = 0;
  /// The scene pass of a frame.
  virtual void DrawTimeDependentObjects(double /*frameInterval*/, double /*time*/) {}
  virtual void DrawOveraySurfaces(double /*time*/) {}
  virtual int SelectDriver() { return 0; }
  virtual int SelectFullScreenMode() = 0;
  virtual bool CreateCustomSurfaces() = 0;
  virtual void OnSurfacesRestored() {}
  /// The raw counter of the program's clock.
  virtual double GetCurrentTime();
  virtual bool AddChildWindow(VDDChildWin* child);
  virtual bool RemoveAllChildWindows();
  virtual bool RemoveChildWindow(VDDChildWin* child);
  /// The present: the back surface to the front image, then the popups. `presentFailed`
  /// is set (and false returned) when a surface was lost.
  virtual bool DrawBackSurfaceToPrimarySurface(bool* presentFailed);
  virtual bool CreateFlippingSurfaces();

  // ---- display and devices ----
  bool InitialiseFullScreen();
  bool InitialiseWindowScreen();
  bool ActivateDisplayMode(int mode);
  bool CreateDirectDraw(int driver);
  bool DestroyObjects();
  int GetTotalVideoMemory();
  int PrintFreeVideoMemory();
  bool CheckCardSupports3DAcceleration();
  bool GetDisplayModeDetails(int index, int& width, int& height, int& bits) const;
  int DisplayModeCount() const { return m_modeCount; }
  /// Ends the program: releases the display, shows `text`, exit code 1.
  [[noreturn]] void ExitWithDirectDrawError(const std::string& text);

  // ---- children and popups ----
  void InvalidateChildWindows();
  /// The child whose widget is `widget`, or null.
  VDDChildWin* FindChildWindow(const QWidget* widget);
  int ChildSlotCount();
  VDDChildWin* ChildAt(int slot);
  bool SetSurfaceToBlitToFront(const DRect& source, const DRect& destination, const DSurface& surface,
                               const void* clipWindow);
  void RemovePopupWindow(const DSurface& surface);
  void RemoveAllPopupWindows();
  int PopupCount();
  DXResult BlitPopUpWindows();
  bool RestoreSurfaces();

  // ---- the frame loop ----
  /// Fixes the timer resolution and arms the first call.
  void StartDrawThead();
  /// Stops the loop: clears drawing enabled and waits for a running call to end before
  /// the armed one is cancelled. GUI thread.
  void StopDrawThread();
  /// One call of the loop (the timer's callback).
  void DrawerProcess();
  /// Arms the loop again after a mode change or re-activation (when none is armed).
  void RestartDrawThread(bool afterModeChange);
  /// The delay before the next call, in milliseconds, by the pacing rules: on time and
  /// not at the last line, the frame delay (after waiting for the blank when the raster
  /// is mid-screen); within 2 ms past the period, the frame delay less 2 ms; else 5 ms.
  uint32_t ChooseNextDelay(double elapsed, int scanLine, int lineCount, bool* waitForBlank) const;
  uint32_t FrameDelay() const;
  uint32_t TimerMargin() const { return m_timerMargin; }
  int RefreshRate() const { return m_refreshRate.load(); }
  /// A lower refresh rate than the screen's (0: the screen's).
  void SetRefreshLimit(int hz) { m_refreshLimit = hz; }
  bool IsLoopArmed();
  bool IsDrawingEnabled() const { return m_drawingEnabled.load(); }
  bool IsWindowed() const { return m_windowed.load(); }
  bool IsExclusiveModeLost() const { return m_exclusiveModeLost.load(); }
  /// Another program's exclusive hold of the display, for tests and the tool.
  void SetExclusiveModeTaken(bool taken) { m_exclusiveTaken = taken; }

  // ---- surfaces ----
  DSurface& BackSurface() { return m_back; }
  DSurface& PrimarySurface() { return m_primary; }
  Ptr<CAccelDrawing> Device();
  DRect WindowArea();
  DRect Desktop() const { return m_desktop; }
  /// Runs `paint` with the front image and the window area, under the front lock (the
  /// window's repaint).
  template <typename Paint>
  void WithFrontImage(Paint&& paint) {
    std::lock_guard<std::mutex> hold(m_frontLock);
    paint(m_primary.IsCreated() ? m_primary.Surface()->pixels : m_emptyFront, m_windowArea);
  }

 protected:
  /// Builds the process-wide drawing device on the back surface and clears it.
  bool CreateDevice(bool windowed);
  DDWinView* View() const { return m_view; }
  /// The child list's lock: every frame pass holds it for its whole run, so adding and
  /// removing children on the GUI thread waits for the pass.
  std::recursive_mutex m_childListLock;
  std::vector<VDDChildWin*> m_children;
  QWidget* m_widget = nullptr;

 private:
  static void LoopTrampoline(uintptr_t user);
  void DrawerProcessBody();
  void ArmNext(uint32_t delayMs);
  /// Arms the next call `delayMs` after the frame boundary `originCounter`.
  void ArmNextFrom(int64_t originCounter, uint32_t delayMs);
  int64_t Counter() const;
  void EnumerateDisplayModes();
  void BlitArea(const DRect& source, int destLeft, int destTop);

  FrameLoopServices& m_services;
  DDWinView* m_view = nullptr;

  struct Driver {
    bool hasGuid = false;
    std::string description, name;
  };
  std::vector<Driver> m_drivers;
  int m_selectedDriver = 0;
  bool m_directDraw = false;
  struct Mode {
    int width = 0, height = 0, bits = 0;
  };
  std::array<Mode, kMaxModes> m_modes{};
  int m_modeCount = 0;
  int m_currentMode = -1;

  DSurface m_primary;  // the front image
  DSurface m_back;
  PixelImage m_emptyFront;
  std::mutex m_frontLock;  // the front image and the window area
  std::mutex m_deviceMutex;
  Ptr<CAccelDrawing> m_device;

  std::atomic<bool> m_windowed{false};
  std::atomic<bool> m_drawingEnabled{true};
  bool m_childMode = false;
  const bool m_usesFrameLoop = true;
  DRect m_windowArea;
  DRect m_desktop;
  DRect m_savedRect;
  std::atomic<int> m_refreshRate{60};
  int m_refreshLimit = 0;
  bool m_waitForBlank = true;
  bool m_fullScreenLogged = false;

  // The loop.
  uint32_t m_timerMargin = 2;
  uint32_t m_timerResolution = 0;
  double m_secondsPerTick = 0.0;
  int64_t m_lastFrameCounter = 0;  // touched inside loop calls (and before the first)
  std::mutex m_loopMutex;          // the timer id and the stop handshake
  std::condition_variable m_loopIdle;
  uint32_t m_timerId = 0;
  bool m_stopRequested = false;
  bool m_inCall = false;
  std::mutex m_frameMutex;  // one frame at a time: the loop or DrawFrameNow
  std::atomic<bool> m_exclusiveModeLost{false};
  std::atomic<bool> m_exclusiveTaken{false};

  struct Popup {
    std::shared_ptr<SurfaceMemory> surface;
    DRect source, destination;
    const void* clipWindow = nullptr;
  };
  std::mutex m_popupLock;
  std::array<Popup, kMaxPopups> m_popups{};

  std::recursive_mutex m_restoreLock;
};
