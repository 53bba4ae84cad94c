// Macros: the program's one macro recorder and player, and its trail of recent actions.
//
// As a mediator of the dispatcher it sees every dispatched action before its handler:
// it writes the action into a ring of the 50 most recent actions (which the crash
// report prints, see runtime/ActionTrail.h) and, while recording and not paused,
// appends a clone of it to the recording ("MacroStop" excepted).
//
// Playback runs one step at a time from the main frame's timer (PlayNextStep): one
// action is dispatched, or a "Wait" starts, or a "Macro" line calls another macro
// file, which is played on the next level of a stack of 20 (calls are refused from
// level 18 on with "Macro Stack Overflow, call aborted"). A macro that calls itself
// by name starts again from its first action. While paused, playback holds.
//
// Twelve quick macros, bound to slots by the settings section "Macros" ("Filename1"
// to "Filename12"), are played by number.
//
// Threads: OnAction runs on whichever thread dispatches; the ring has its own lock
// and the recording its macro's lock. Everything else (recording control, playback,
// the quick macros, the conditions) belongs to the GUI thread. The flags are atomic
// so that dispatching threads and condition readers see them whole.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "actions/ActionMacro.h"
#include "actions/Actions.h"
#include "base/KriticalSection.h"
#include "runtime/ActionTrail.h"

/// What the state conditions are computed from; the main frame fills it from the
/// engine, the edit engine and machine control.
struct MacroConditionInputs {
  bool hasEngine = false;
  int playSpeed = 0;  // 10000 normal forward play, 0 stop, negative reverse
  bool enginePlaying = false;
  bool engineRecording = false;
  bool hasMainFrame = false;
  int mouseEditingType = 0;  // 1 clips, 2 time
  int undoPosition = 0;
  int undoCount = 0;
  bool hasMachine = false;
  bool masterLocked = false;
  bool rackLocked = false;
};

class Macros : public ActionsMediator {
 public:
  static constexpr int kQuickMacroCount = 12;
  static constexpr int kStackDepth = 20;
  /// A call made from this level or deeper overflows the stack.
  static constexpr int kDeepestCallingLevel = 18;
  static constexpr int kHistoryLength = kActionTrailLength;

  /// Registers with the dispatcher as a mediator. The program's recorder is
  /// GetActionHistory(); tests make their own over their own dispatcher.
  explicit Macros(Actions& dispatcher = Actions::GetInstance());
  /// Removes itself from the dispatcher and deletes the quick macros.
  ~Macros() override;
  Macros(const Macros&) = delete;
  Macros& operator=(const Macros&) = delete;

  /// The mediator operation: history, "Action: %s" with -DEBUG_ACTIONS, recording.
  void OnAction(Ptr<Action> action) override;

  // Recording ------------------------------------------------------------------------
  /// Ignored while recording; else clears the recording and starts recording.
  void StartRecording();
  /// Ignored unless recording. Asks the user to name the recording and saves it in
  /// the macros folder; a cancelled question leaves it unsaved in memory, and a failed
  /// save is reported to the user.
  void StopRecording();
  /// Inverts the paused flag while a macro plays or records.
  void TogglePause();

  // Playback -------------------------------------------------------------------------
  /// Clears the playing, paused and waiting flags; back to level 0, position 0.
  void StopPlaying();
  /// Stops, takes a copy of the macro as level 0 and starts playing it.
  void Play(const ActionMacro& macro);
  /// Plays quick macro slot `index` + 1 (index 0..11). Ignored while recording, for
  /// an index outside 0..11, an empty slot or a macro without actions.
  void PlayQuickMacro(int index);
  /// Ignored while recording. Loads "<macros folder>\<name>.mcr" (an empty name lets
  /// the user pick a file of the macros folder) and plays it. A name that is not a
  /// plain file name is refused with a log line.
  void LoadAndPlay(const char16_t* name);
  /// One playback step; the main frame calls it on its timer while a macro plays.
  void PlayNextStep();
  /// Told of every action a playing macro dispatched and whether its handler answered
  /// true (none: nobody is told). The program without a window ends on a refused step.
  void SetStepObserver(std::function<void(const Action& action, bool handled)> observer);
  /// Reads the slot paths from the settings and loads every slot's macro afresh.
  void LoadQuickMacros();

  /// The macro rows of the generic action handler: MacroRecord, MacroStop (stop
  /// recording, then playing), MacroPlay, Macro, MacroPause and the macro part of
  /// Escape (as MacroStop). False for any other id.
  bool HandleMacroAction(const Action& action);

  // History --------------------------------------------------------------------------
  /// Zeroes the kHistoryLength entries and copies the recent actions, newest first;
  /// returns how many. Any thread.
  int GetRecentActions(ActionTrailEntry* entries) const;
  /// The entry's time as the log shows it, in 32 characters.
  static void FormatHistoryTime(const ActionTrailEntry& entry, char16_t* buffer);

  // Conditions -----------------------------------------------------------------------
  /// Adds the 14 state conditions of this recorder to the program's condition table.
  void RegisterConditions();
  /// Where UpdateConditions reads the program's state (none: no engine, no main frame
  /// and no machine).
  void SetConditionSource(std::function<MacroConditionInputs()> source);
  /// Recomputes the conditions (the main frame's GUI timer).
  void UpdateConditions();

  // State ----------------------------------------------------------------------------
  bool IsRecording() const { return m_recordingFlag.load() != 0; }
  bool IsPlaying() const { return m_playingFlag.load() != 0; }
  bool IsPaused() const { return m_pausedFlag.load() != 0; }
  bool IsWaiting() const { return m_waiting.load(); }
  int64_t GetWaitEnd() const { return m_waitEnd.load(); }
  int GetStackLevel() const { return m_stackLevel; }
  const ActionMacro& GetRecording() const { return m_recording; }
  /// The macro of slot `index` + 1, or null.
  const ActionMacro* GetQuickMacro(int index) const;

  /// The value of one of this recorder's conditions by name, -1 for an unknown name.
  int GetConditionValue(const char16_t* name) const;

 private:
  struct ConditionFlags;

  Actions& m_dispatcher;
  std::unique_ptr<ActionMacro> m_quickMacros[kQuickMacroCount];
  ActionMacro m_recording;
  ActionMacro m_stack[kStackDepth];
  int m_stackLevel = -1;
  int m_positions[kStackDepth] = {};
  bool m_debugActions = false;

  mutable KriticalSection m_historyLock;
  int64_t m_historyCount = 0;
  ActionTrailEntry m_history[kHistoryLength] = {};

  std::atomic<int> m_recordingFlag{0};
  std::atomic<int> m_playingFlag{0};
  std::atomic<int> m_pausedFlag{0};
  std::atomic<bool> m_waiting{false};
  std::atomic<int64_t> m_waitStart{0};
  std::atomic<int64_t> m_waitEnd{0};

  std::unique_ptr<ConditionFlags> m_conditions;
  std::function<MacroConditionInputs()> m_conditionSource;
  std::function<void(const Action&, bool)> m_stepObserver;
};

/// The program's recorder, made on first use (it then registers its conditions and
/// becomes the source of the action trail) and destroyed at exit.
Macros& GetActionHistory();

// ---------------------------------------------------------------------------
// The table of named state conditions that skinned controls are bound to.

/// Appends a condition (name and description cut to 63 characters); false when the
/// flag is null.
bool RegisterCondition(const char16_t* name, const char16_t* description, std::atomic<int>* flag);
/// The flag of the first condition whose name equals `name` exactly, or null.
std::atomic<int>* FindCondition(const char16_t* name);
/// The number of registered conditions.
int GetConditionCount();
/// The name and description of condition `index` (false outside the table).
bool GetConditionText(int index, std::u16string& name, std::u16string& description);
