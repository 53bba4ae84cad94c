// ProgramSession: the program's services for the length of a run, built once the
// settings are loaded and taken down in reverse order at the end.
//
// Start-up, in order (the drive letters of the "Drives" settings were mapped before the
// base folder was read, app/main.cpp): the studio model with
// its tables (the audio router handles every patch input) and the profile its
// persistent parameters live in; the tracks' and the edit engine's view of it and the
// clips' record-depth query; the media store, whose scan thread looks for media; the
// audio/video engine of "Audio Engine" / "Type" (with its fallback) and its software
// mixer; the console's processor set, whose EQ takes the processor plug-ins of
// "Effects\Gloam" (ConsoleProcessorSet.h); the program's own machine; the edit engine with its undo and spacing action
// handlers, given the mixer, and the cache thread that keeps its tracks' caches filled;
// the generic action handler with the shared UI context (a window-less main frame that
// saves the project and tells the user that other window commands are not available);
// the file-format plug-ins of the base folder's plug-in folder (none with "-NOPLUGS");
// the transport control server and its post-it thread; the persistent studio values;
// the remote-mixer server of the engine in force; the crash handler's recovery hook;
// the legacy edit console of the "Global Setup" settings ("Dravo Device", "Dravo Com
// Port", "Dravo Rev"), whose keys and wheel the program's timer (or, with a window, the
// GUI thread) hands to the console mapping; last, the comm card of the "Machine Control"
// settings, whose vsync service ticks the machine rack once per video field.
// Services of subsystems the program does not have yet are named once in the log.
//
// Shut-down, in order: the console's LEDs go off and its link closes, the comm card stops (no more field ticks), the transport control server forgets the edit engine and
// stops, the transport stops, the remote-mixer server stops, the recovery hook and the
// shared UI context are cleared, the cache thread and the action handlers go, the edit
// engine drops the mixer and goes, the persistent studio values and the "Export"
// settings are stored, the engine shuts down, the media store saves its folder
// databases, stops scanning and goes, and the studio model shuts down.
//
// Everything here runs on the program's main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engines/MainFrameCommands.h"

class CProjectFrameRates;
class CProjectSampleRates;
class EditEngine;

class ProgramSession {
 public:
  /// Starts the services, naming the long steps through `step` (the splash screen's
  /// text); a start-up that throws takes down what it built first.
  explicit ProgramSession(const std::function<void(const char*)>& step = {});
  ~ProgramSession();
  ProgramSession(const ProgramSession&) = delete;
  ProgramSession& operator=(const ProgramSession&) = delete;

  /// Opens a native project file (a path of the program's or of this system) in the
  /// current slot. False with `error` when it cannot be read.
  bool OpenProject(const std::string& path, std::string& error);

  /// Plays a macro file through the dispatcher, serving the program's timer every 50
  /// ms, until it ends or `stop` answers true. 0 when it played to its end (or was
  /// stopped); 1 with `error` when it could not be read or a step failed.
  int PlayMacro(const std::string& path, const std::function<bool()>& stop, std::string& error);

  /// Serves the program's timer until `stop` answers true (checked every 50 ms).
  void RunUntil(const std::function<bool()>& stop);

  /// One tick of the program's 50 ms timer: the edit engine follows the play head, a
  /// pending LocateThenPlay starts, and every start of play is logged with its position.
  void Tick();

  EditEngine& Edit();

  /// Console events go to the GUI thread through `post` (false once it cannot post any
  /// more: the program's timer handles them again). Call on the thread that started the
  /// session.
  void PostConsoleEventsThrough(std::function<bool(std::function<void()>)> post);
  /// The handlers of the project's frame-rate and sample-rate values.
  CProjectFrameRates& FrameRates();
  CProjectSampleRates& SampleRates();
  /// The window's own commands (its dialogs), asked before the window-less frame's;
  /// an answer without a value leaves the command to the frame. Empty: none.
  using WindowCommands = std::function<std::optional<bool>(FrameCommand, const FrameCommandArgs&)>;
  void SetWindowCommands(WindowCommands commands);
  /// The main window's commands, which the action handlers ask for the window's work
  /// (null: the session's own, which work without a window).
  void SetWindowFrame(MainFrameCommands* frame);
  /// The main window's track view, which the action handlers zoom and move (null: the
  /// session's own window-less view).
  void SetWindowTrackView(TrackViewControl* view);
  /// The session's own main-frame commands (saving, imports, exports, a new project).
  MainFrameCommands& OwnFrameCommands();
  /// While the main window lives, its own worker threads keep the tracks' caches filled:
  /// the session's cache thread stops, and whatever must hold the caches still calls
  /// `pause`, whose answer resumes them. Empty: the session's thread again.
  using WindowCachePause = std::function<std::function<void()>()>;
  void UseWindowCacheWorkers(WindowCachePause pause);

  /// The mixer link's event descriptor (-1 while the library is not loaded; one for
  /// every connection after); the event loop calls DispatchMixerLinkEvents when it is
  /// readable, on the thread that started the session.
  int MixerLinkEventFd() const;
  void DispatchMixerLinkEvents();
  /// `watch` is given the mixer link's descriptor once: now when the library is loaded,
  /// else when a later connection loads it (the GUI's loop watches it; a run without a
  /// window dispatches from its tick instead).
  void WatchMixerLinkThrough(std::function<void(int descriptor)> watch);
  /// When "useKelsoProtocol" is on: connects the mixer link to the broker that
  /// "kelsoClientName" names (with the token file "kelsoTokenFile" for a broker on
  /// another computer), loading the library the first time (start-up calls it). True
  /// when the link is up.
  bool ConnectMixerLink();

 private:
  struct Services;
  void Start(const std::function<void(const char*)>& step);
  /// One console event (a received byte), on the GUI thread.
  void HandleConsoleEvent();
  /// Takes down what Start built, in reverse order (all of it, or what a failed
  /// start-up got to).
  void Stop();
  std::unique_ptr<Services> m_services;
};
