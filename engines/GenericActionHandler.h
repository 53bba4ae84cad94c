// CGenericActionHandler: the receiver of every action that is not an edit of the
// timeline, an effect or a request of the transport control server: the transport
// (play, stop, record, wind, locate), project and application commands, track mute,
// solo, arm and layout, clip commands at the current time, view and zoom, locators and
// in/out points, macros, ADR cueing, machine-control modes, video clip conversions and
// the import and export of interchange projects.
//
// Beside it live the shared UI context (the engine, the edit engine, the main window,
// the timeline view and the chasing machine, set by SetGlobalUIPointers), the locate
// of the transport, the transport requests sent to a chasing machine, the deferred
// start of play after LocateThenPlay, and the transport state told to the video
// output after each action.
//
// The handler reads each action's parameters, calls the service that does the work
// and asks for a redraw. While the chasing machine is in control (present and its lock
// flag set) the transport actions become requests to the machine.
//
// Without a main window (tools, tests) the actions whose whole operation is a dialog
// or a window are answered through the user-interaction service: the user is told
// "<name> is not available without the main window", the log says the same and the
// action answers false. kWindowOnlyActions lists them. Key, DisplaySoftwareKeyboard
// and MinimiseApplication belong to that list: they mean nothing without a screen, and
// no external program is ever started from here. The video clip rows whose edit-engine
// operation does not exist yet (the re-encodes to DV, MJPEG and uncompressed, the field
// dominance render, the flip-fields and switch-lines flags) log that they are not
// available and answer false.
//
// Threads: everything runs on the dispatching thread (in practice the GUI thread). The
// shared context is guarded by its own lock, never held while a service runs.
#pragma once

#include <cstdint>
#include <functional>

#include "actions/Actions.h"
#include "base/Ptr.h"
#include "engines/VMachine.h"
#include "runtime/Sample64.h"

class EditEngine;
class MainFrameCommands;
class TrackViewControl;
class VAVEngine;

class CGenericActionHandler : public ActionHandler {
 public:
  /// The ids it owns, in the order they are registered and unregistered.
  static const int32_t kOwnedActions[];
  static const int kOwnedActionCount;
  /// Owned ids that need a window: without a main window they are answered as not
  /// available.
  static const int32_t kWindowOnlyActions[];
  static const int kWindowOnlyActionCount;
  /// Owned ids without an operation: "Unhandled Action Occured %d" and false.
  static const int32_t kIdleActions[];
  static const int kIdleActionCount;

  /// Registers every owned id with the dispatcher (the program's by default).
  explicit CGenericActionHandler(Actions& dispatcher = Actions::GetInstance());
  /// Unregisters every owned id.
  ~CGenericActionHandler() override;
  CGenericActionHandler(const CGenericActionHandler&) = delete;
  CGenericActionHandler& operator=(const CGenericActionHandler&) = delete;

  bool HandleAction(Ptr<Action> action) override;

  /// Whether `actionId` needs a window (kWindowOnlyActions).
  static bool IsWindowOnlyAction(int32_t actionId);
  /// What `Wait` does with its milliseconds (default: sleeps the calling thread).
  /// Tools running on a simulated clock advance it instead. Null restores the default.
  static void SetWaitFunction(std::function<void(int64_t milliseconds)> wait);

  // The transport's speed rules.
  /// FastForward from `speed`: 20000 below it, else twice it, at most `maximum`.
  static int32_t FastForwardSpeed(int32_t speed, int32_t maximum);
  /// Rewind from `speed`: -20000 above it, else twice it, at least -`maximum`.
  static int32_t RewindSpeed(int32_t speed, int32_t maximum);
  /// The vertical zoom of an audio scroller after ZoomInAudioScrollers (`in`) or
  /// ZoomOutAudioScrollers: 15 % less (at least 20) or more (at most 10000).
  static int32_t ScrollerZoomStep(int32_t zoom, bool in);

 private:
  bool Perform(int32_t id, Action& action);
  Actions& m_dispatcher;
};

/// Sets the shared UI context; the machine is held by a counted reference.
void SetGlobalUIPointers(VAVEngine* engine, EditEngine* editEngine, MainFrameCommands* mainFrame,
                         TrackViewControl* trackView, Ptr<VMachine> machine);
/// The engine in force has been replaced (SetTheAudioEngine says so): the context's
/// engine follows when it was `replaced`, so that no action runs on an engine that has
/// gone.
void FollowReplacedEngine(VAVEngine* replaced, const Ptr<VAVEngine>& engine);
/// The context's members (null until set).
Ptr<VAVEngine> GetGlobalEngine();
EditEngine* GetGlobalEditEngine();
MainFrameCommands* GetGlobalMainFrame();
TrackViewControl* GetGlobalTrackView();
Ptr<VMachine> GetGlobalChasingMachine();

/// The action callback of the skinned buttons: DoActionWithInts; always true.
bool ActionButtonCallback(int32_t actionId, int first, int second);

/// Locates the transport: a locate request to the chasing machine while it is in
/// control (false), else the engine's stop-at.
bool LocateToTime(const SAMPLE64& time);
/// 5 while the engine records, 3 while it plays at normal speed, else 1.
int32_t GetTransportStateCode();
/// Tells the video output the transport state (see the source for the rules).
void SyncVideoOutputToTransport(int32_t state, int32_t actionId);

/// One transport request to the machine's request callback (argument 1 in every
/// request the handler sends). False when there is no machine or no callback.
bool SendMachineRequest(const Ptr<VMachine>& machine, int32_t code, int32_t argument);
bool SendMachineRequestWithValue(const Ptr<VMachine>& machine, int32_t code, int32_t argument, int64_t value);
bool SendMachineLocate(const Ptr<VMachine>& machine, int32_t argument, const SAMPLE64& time);

/// The deferred start of LocateThenPlay; called from the main window's timer. Play
/// starts once enough video and audio are ready at the target.
void ServicePendingPlay();
/// Whether a LocateThenPlay waits to start, and its time.
bool IsPlayPending(SAMPLE64* time = nullptr);
/// With the fixed play head, the view follows the play position at once.
void RecentreIfFixedPlayhead();
/// The millisecond clock at the last start of play by Play or PlayStop (0: none).
int64_t GetPlayStartStamp();
