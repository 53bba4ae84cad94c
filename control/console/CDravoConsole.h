// CDravoConsole: the legacy edit console's keys and transport wheel as the program's
// actions and engine calls, and its track and status LEDs kept in step with the
// project.
//
// Built with the main frame: it opens the console link (19200 baud and the register
// set-up on revision 9, else 1200) and runs the LED test (LEDs 0 to 23 lit in colour 1,
// then off). The main frame gives it the track view, the edit engine and the transport
// once its window exists, calls HandleDravoConsoleEvent for every byte the link
// reports, ResyncTrackLights after changes of selection, arming and view, and
// SwitchOffLeds when its window goes.
//
// HandleDravoConsoleEvent handles at most one key, then the wheel: held track shift
// pans the tracks, held zoom zooms, held trim moves the view's position (and locates
// there), otherwise the wheel shuttles while the transport plays and jogs (or scrubs,
// with "audioJogging") while it is stopped. Keys: the track keys 217 to 248 select, arm,
// chord-select or, pressed twice within 500 ms, show tracks; mode keys (zoom 188, the
// obsolete range key 213, edit shift 214, trim 215, track shift 216) are held; every
// other key is looked up in the column of the first mode held (zoom, trim, track
// shift, edit shift, none).
//
// Settings: "jogWheelJogFactor" and "shuttleWheelFactor" ("Global Setup", samples per
// wheel count when stopped, speed units per 50 counts while playing) and "audioJogging"
// ("Audio Engine"), read at each use. The device: "Dravo Device" (a path), or when it
// is empty the "Dravo Com Port"-th serial device; the revision: "Dravo Rev".
//
// Threads: everything runs on the GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "runtime/Sample64.h"

class Actions;
class CommStreamProcessor;
class ConsoleEditEngine;
class ConsoleTrackView;
class ConsoleTransport;

class CDravoConsole {
 public:
  static constexpr int kDoublePressMs = 500;
  static constexpr int kFirstTrackKey = 217;
  static constexpr int kLastTrackKey = 248;

  struct Options {
    std::string device;  // empty: no console
    int revision = 5;
    int ledTestPauseMs = 100;
  };
  /// The device and revision the settings name (see above).
  static Options OptionsFromSettings();

  /// Opens the link's device and runs the LED test (see above).
  explicit CDravoConsole(const Options& options, CommStreamProcessor* link = nullptr, Actions* actions = nullptr);
  ~CDravoConsole();
  CDravoConsole(const CDravoConsole&) = delete;
  CDravoConsole& operator=(const CDravoConsole&) = delete;

  void SetTrackView(ConsoleTrackView* view) { m_view = view; }
  void SetEditEngine(ConsoleEditEngine* edit) { m_edit = edit; }
  void SetTransport(ConsoleTransport* transport) { m_transport = transport; }

  /// One message of the link: at most one key, then the wheel. False when the
  /// pointers are not set, or when the stopped transport's wheel did not move.
  bool HandleDravoConsoleEvent();
  /// Sets every track and status LED from the project, then flushes.
  void ResyncTrackLights();
  /// LEDs 0 to 31 off.
  void SwitchOffLeds();

  bool IsArmMode() const { return m_armMode; }
  CommStreamProcessor& Link() { return *m_link; }
  /// Called with every key word taken from the link (tools).
  void SetKeyObserver(std::function<void(uint32_t word)> observer) { m_keyObserver = std::move(observer); }

 private:
  enum Column { kZoom, kTrim, kTrackShift, kEditShift, kNone, kColumns };
  void HandleKey();
  void TrackKey(int code, bool doublePress, bool videoFirst);
  void TableKey(int code, bool doublePress);
  void Wheel(int32_t x);
  bool Post(int32_t id, std::initializer_list<int32_t> ints = {});
  bool PostTime(int32_t id, const SAMPLE64& time);
  void LightsAfterSelection();

  CommStreamProcessor* m_link;
  Actions* m_actions;
  ConsoleTrackView* m_view = nullptr;
  ConsoleEditEngine* m_edit = nullptr;
  ConsoleTransport* m_transport = nullptr;
  std::function<void(uint32_t)> m_keyObserver;

  // Held modes.
  bool m_trim = false;
  bool m_trackShift = false;
  bool m_editShift = false;
  bool m_zoom = false;
  bool m_range = false;
  bool m_armMode = false;
  SAMPLE64 m_storedPosition = SAMPLE64(int64_t(0));

  // The last key pressed.
  int m_lastCode = -1;
  int64_t m_lastTimeMs = 0;
  bool m_lastReleased = false;
  int32_t m_lastSpeed = 10000;  // the last play speed the wheel sent
};
