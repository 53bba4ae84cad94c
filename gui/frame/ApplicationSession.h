// The window half of the program's start-up and shut-down.
//
// InitInstance, in order: the GUI loop that other threads post to, the user-interaction
// service (questions open dialogs from here on), the rack window host, the splash
// screen, the program's services (ApplicationServices::start, which names its steps on
// the splash), the main frame (its bars, display window, panels and
// timers), the frame handed to the services, the frame shown, the start-up project, the
// splash gone. A step that fails shows its message and ends start-up with exit code 1,
// before anything the user keeps is written. ExitInstance stops the posting, closes the
// frame (when the loop did not), takes the rack window down, stops the services and
// takes the service down.
//
// GUI thread. The application object (CQuillonApp) owns one; tests make their own.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <string>

#include "gui/frame/CMainFrame.h"

class CSplashScreen;
class MachineRackWindows;
class QSocketNotifier;
class QuillonUI;

struct ApplicationServices {
  /// The program's services (studio model, media store, engine, edit engine, action
  /// handlers, servers): `step` shows a start-up step on the splash. False with `error`
  /// when they cannot start. May ask the user (the GUI serves the questions).
  std::function<bool(const std::function<void(const char*)>& step, std::string& error)> start;
  /// Once the main frame exists: its tick and the commands it passes on are set here.
  std::function<void(CMainFrame& frame)> frameReady;
  /// The start-up project, with the frame shown.
  std::function<void(CMainFrame& frame)> openStartUpProject;
  /// Before the frame's track view goes: whatever hands it work lets go.
  std::function<void()> frameGoing;
  /// The services down, in reverse order.
  std::function<void()> stop;
};

class ApplicationSession {
 public:
  ApplicationSession();
  ~ApplicationSession();
  ApplicationSession(const ApplicationSession&) = delete;
  ApplicationSession& operator=(const ApplicationSession&) = delete;

  void SetServices(ApplicationServices services) { m_services = std::move(services); }
  /// A descriptor that becomes readable when the program is asked to end (a signal):
  /// the frame is closed through its normal close.
  void SetWakeDescriptor(int descriptor);

  bool InitInstance(const MainFrameOptions& options);
  int ExitInstance();
  int ExitCode() const { return m_exitCode; }
  void SetExitCode(int code) { m_exitCode = code; }

  /// After a failure in the loop: the project offered for saving, then the frame closed
  /// without further questions.
  void CloseAfterFailure();

  CMainFrame* MainFrame() const { return m_frame.get(); }
  CSplashScreen* Splash() const { return m_splash.get(); }
  QuillonUI* UI() const { return m_ui.get(); }

 private:
  bool Fail(const QString& message);
  void SplashText(const char* text);
  void TearDownUI();

  ApplicationServices m_services;
  std::unique_ptr<QuillonUI> m_ui;
  std::unique_ptr<CSplashScreen> m_splash;
  std::unique_ptr<CMainFrame> m_frame;
  std::unique_ptr<MachineRackWindows> m_rackWindows;
  QSocketNotifier* m_wake = nullptr;
  int m_exitCode = 0;
  bool m_servicesStarted = false;
  bool m_exited = false;
};
