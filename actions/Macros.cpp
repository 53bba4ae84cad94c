#include "actions/Macros.h"

#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "actions/ActionArguments.h"
#include "actions/ActionMacros.h"
#include "base/AutoLockCS.h"
#include "base/DFile.h"
#include "base/Log.h"
#include "base/VException.h"
#include "base/PerformanceTimer.h"
#include "platform/WinFormat.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/ConfigSections.h"
#include "runtime/RegistryConfig.h"
#include "runtime/VUI.h"

namespace {

constexpr int32_t kMacroRecordId = 105;
constexpr int32_t kMacroStopId = 106;
constexpr int32_t kMacroPlayId = 107;
constexpr int32_t kMacroId = 108;
constexpr int32_t kMacroPauseId = 109;
constexpr int32_t kEscapeId = 128;
constexpr int32_t kWaitId = 135;

/// The macros folder path of a macro name; empty for a name that is not a plain
/// file name.
std::u16string MacroPathForName(const std::u16string& name) {
  if (!macrodetail::IsPlainMacroName(name)) return std::u16string();
  return plat::FormatWString(u"%s\\%s.mcr", GetMacrosFolder(), name.c_str());
}

// The condition table.
struct ConditionEntry {
  std::u16string name;
  std::u16string description;
  std::atomic<int>* flag;
};

std::mutex& ConditionMutex() {
  static std::mutex m;
  return m;
}
std::vector<ConditionEntry>& ConditionTable() {
  static std::vector<ConditionEntry> table = [] {
    std::vector<ConditionEntry> t;
    t.reserve(100);
    return t;
  }();
  return table;
}

// The action trail of the program's recorder.
std::atomic<Macros*> g_trailOwner{nullptr};

int CopyTrail(ActionTrailEntry* entries) {
  Macros* owner = g_trailOwner.load();
  return owner != nullptr ? owner->GetRecentActions(entries) : 0;
}

const char16_t* TrailName(int32_t actionId) {
  if (actionId < 0 || actionId >= GetActionCount()) return nullptr;
  return GetActionTable()[actionId].name;
}

}  // namespace

/// The ints that UpdateConditions writes, in table order after the macro flags.
struct Macros::ConditionFlags {
  std::atomic<int> isPlaying{0};
  std::atomic<int> isFFwding{0};
  std::atomic<int> isRewinding{0};
  std::atomic<int> isRecording{0};
  std::atomic<int> isStopped{0};
  std::atomic<int> mouseEditingTypeSTime{0};
  std::atomic<int> mouseEditingTypeClips{0};
  std::atomic<int> canUndo{0};
  std::atomic<int> canRedo{0};
  std::atomic<int> isLocked{0};
  std::atomic<int> isSyncLocked{0};
};

Macros::Macros(Actions& dispatcher) : m_dispatcher(dispatcher), m_conditions(std::make_unique<ConditionFlags>()) {
  // The millisecond clock answers 0 until a stopwatch has read the counter's frequency.
  PerformanceTimer startClock;
  m_debugActions = ConfigCommandLineHas(u"-DEBUG_ACTIONS");
  m_dispatcher.AddMediator(this);
}

Macros::~Macros() {
  m_dispatcher.RemoveMediator(this);
  Macros* self = this;
  if (g_trailOwner.compare_exchange_strong(self, nullptr)) SetActionTrailSource(nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// Mediator

void Macros::OnAction(Ptr<Action> action) {
  if (!action) return;
  const int32_t id = action->GetActionId();
  if (m_debugActions) {
    const char16_t* name = TrailName(id);
    LogMessageW(u"Action: %s", name != nullptr ? name : u"Unknown");
  }
  {
    AutoLockCS lock(m_historyLock);
    m_history[m_historyCount % kHistoryLength] = ActionTrailEntry{id, 0, GetMillisecondTime()};
    ++m_historyCount;
  }
  if (IsRecording() && id != kMacroStopId && !IsPaused()) m_recording.Append(action->Clone());
}

// ---------------------------------------------------------------------------
// Recording

void Macros::StartRecording() {
  if (IsRecording()) return;
  m_recording.Clear();
  m_recordingFlag.store(1);
}

void Macros::StopRecording() {
  if (!IsRecording()) return;
  m_recordingFlag.store(0);
  char16_t name[ActionMacro::kMaxNameLength + 1] = {};
  if (!GetUserString(u"Please enter the name of the macro just recorded.", name, ActionMacro::kMaxNameLength + 1,
                     true, 0)) {
    return;
  }
  m_recording.SetName(name);
  if (!m_recording.Save()) UserWarning(u"The macro '%s' could not be saved.", m_recording.GetName());
}

void Macros::TogglePause() {
  if (IsPlaying() || IsRecording()) m_pausedFlag.store(IsPaused() ? 0 : 1);
}

// ---------------------------------------------------------------------------
// Playback

void Macros::StopPlaying() {
  m_playingFlag.store(0);
  m_pausedFlag.store(0);
  m_waiting.store(false);
  m_positions[0] = 0;
  m_stackLevel = 0;
}

void Macros::Play(const ActionMacro& macro) {
  StopPlaying();
  m_stack[0].CopyFrom(macro);
  m_playingFlag.store(1);
}

void Macros::PlayQuickMacro(int index) {
  if (IsRecording() || index < 0 || index >= kQuickMacroCount) return;
  const ActionMacro* macro = m_quickMacros[index].get();
  if (macro == nullptr || macro->GetCount() == 0) return;
  Play(*macro);
}

void Macros::LoadAndPlay(const char16_t* name) {
  if (IsRecording()) return;
  const std::u16string wanted(name != nullptr ? name : u"");
  std::u16string path;
  if (!wanted.empty()) {
    path = MacroPathForName(wanted);
    if (path.empty()) {
      LogMessageW(u"Macros::LoadAndPlay - Illegal macro name '%s'", wanted.c_str());
      return;
    }
  } else {
    char16_t chosen[260] = {};
    if (!ChooseFileFromList(chosen, GetMacrosFolder())) return;
    path = chosen;
    if (path.find_first_of(u"\\/") == std::u16string::npos) {
      path = plat::FormatWString(u"%s\\%s", GetMacrosFolder(), chosen);
    }
  }
  if (!DFile::Exists(path.c_str())) return;
  m_recording.Load(path.c_str());
  Play(m_recording);
}

void Macros::PlayNextStep() {
  if (IsPaused()) return;
  if (m_waiting.load() && GetMillisecondTime() < m_waitEnd.load()) return;
  if (m_stackLevel < 0 || m_stackLevel >= kStackDepth) {
    LogMessage("Bad macro stack pointer");
    StopPlaying();
    return;
  }
  ActionMacro& macro = m_stack[m_stackLevel];
  int& position = m_positions[m_stackLevel];
  if (position >= macro.GetCount()) {
    if (m_stackLevel > 0) {
      --m_stackLevel;
    } else {
      StopPlaying();
    }
    return;
  }
  // Held for the whole step: the action may make its own macro be replaced.
  const Ptr<Action> action(macro.GetAction(position));
  if (!action) {
    LogMessage("Bad macro");
    StopPlaying();
    return;
  }
  ++position;

  switch (action->GetActionId()) {
    case kWaitId: {
      LogMessage("need to wait now.");
      const int seconds = action->HasArguments() ? GetActionArguments<kWaitId>(*action).GetParam1() : 0;
      const int64_t now = GetMillisecondTime();
      m_waitStart.store(now);
      m_waitEnd.store(now + (seconds > 0 ? int64_t{seconds} * 1000 : 0));
      m_waiting.store(true);
      return;
    }
    case kMacroId: {
      const std::u16string name = action->HasArguments() ? GetActionArguments<kMacroId>(*action).GetParam1() : u"";
      if (name == macro.GetName()) {
        position = 0;  // a macro that calls itself starts again
        return;
      }
      if (m_stackLevel < kDeepestCallingLevel) {
        ++m_stackLevel;
        ActionMacro& called = m_stack[m_stackLevel];
        m_positions[m_stackLevel] = 0;
        const std::u16string path = MacroPathForName(name);
        if (path.empty()) {
          // Nothing is played on this level; the next step returns to the caller.
          LogMessageW(u"Macros::PlayNextStep - Illegal macro name '%s'", name.c_str());
          called.Clear();
          called.SetName(u"");
        } else {
          called.Load(path.c_str());
        }
        return;
      }
      UserWarning(u"Macro Stack Overflow, call aborted");
      StopPlaying();
      return;
    }
    default: {
      // A step whose action fails with an error (a handler's exception) is not done and
      // ends the macro; the program goes on.
      bool handled = false;
      bool failed = true;
      try {
        handled = m_dispatcher.Dispatch(action);
        failed = false;
      } catch (const VException& record) {
        ReportNonFatalException(record);
        LogMessageW(u"Macros::PlayNextStep - action %d failed: %s; the macro stops", int(action->GetActionId()),
                    record.GetMessage());
      } catch (const std::exception& error) {
        LogMessage("Macros::PlayNextStep - action %d failed: %s; the macro stops", int(action->GetActionId()),
                   error.what());
      }
      if (m_stepObserver) m_stepObserver(*action, handled);
      if (failed) StopPlaying();
      return;
    }
  }
}

void Macros::SetStepObserver(std::function<void(const Action& action, bool handled)> observer) {
  m_stepObserver = std::move(observer);
}

void Macros::LoadQuickMacros() {
  LoadMacrosConfig();
  for (int i = 0; i < kQuickMacroCount; ++i) {
    m_quickMacros[i].reset();
    if (g_macroFilenames[i][0] != 0) m_quickMacros[i] = std::make_unique<ActionMacro>(g_macroFilenames[i]);
  }
}

const ActionMacro* Macros::GetQuickMacro(int index) const {
  if (index < 0 || index >= kQuickMacroCount) return nullptr;
  return m_quickMacros[index].get();
}

bool Macros::HandleMacroAction(const Action& action) {
  switch (action.GetActionId()) {
    case kMacroRecordId:
      StartRecording();
      return true;
    case kMacroStopId:
    case kEscapeId:
      StopRecording();
      StopPlaying();
      return true;
    case kMacroPlayId:
      PlayQuickMacro(action.HasArguments() ? GetActionArguments<kMacroPlayId>(action).GetParam1() : 0);
      return true;
    case kMacroId: {
      const std::u16string name = action.HasArguments() ? GetActionArguments<kMacroId>(action).GetParam1() : u"";
      LoadAndPlay(name.c_str());
      return true;
    }
    case kMacroPauseId:
      TogglePause();
      return true;
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------
// History

int Macros::GetRecentActions(ActionTrailEntry* entries) const {
  if (entries == nullptr) return 0;
  for (int i = 0; i < kHistoryLength; ++i) entries[i] = ActionTrailEntry{0, 0, 0};
  AutoLockCS lock(m_historyLock);
  const int count = m_historyCount < kHistoryLength ? static_cast<int>(m_historyCount) : kHistoryLength;
  for (int i = 0; i < count; ++i) entries[i] = m_history[(m_historyCount - 1 - i) % kHistoryLength];
  return count;
}

void Macros::FormatHistoryTime(const ActionTrailEntry& entry, char16_t* buffer) { ActionTrailEntryTime(entry, buffer); }

// ---------------------------------------------------------------------------
// Conditions

void Macros::RegisterConditions() {
  ConditionFlags& c = *m_conditions;
  RegisterCondition(u"IsPlaying", u"Is the application playing?", &c.isPlaying);
  RegisterCondition(u"IsFFwding", u"Is the application fast forwarding?", &c.isFFwding);
  RegisterCondition(u"IsRewinding", u"Is the application rewinding?", &c.isRewinding);
  RegisterCondition(u"IsRecording", u"Is the application recording?", &c.isRecording);
  RegisterCondition(u"IsStopped", u"Is the application stopped?", &c.isStopped);
  RegisterCondition(u"IsMacroPlaying", u"Is a macro playing?", &m_playingFlag);
  RegisterCondition(u"IsMacroRecording", u"Is a macro recording?", &m_recordingFlag);
  RegisterCondition(u"IsMacroPaused", u"Is a macro paused?", &m_pausedFlag);
  RegisterCondition(u"MouseEditingTypeSTime", u"Left mouse button editing time", &c.mouseEditingTypeSTime);
  RegisterCondition(u"MouseEditingTypeClips", u"Left mouse button editing clips", &c.mouseEditingTypeClips);
  RegisterCondition(u"CanUndo", u"Can undo moment", &c.canUndo);
  RegisterCondition(u"CanRedo", u"Can redo at the moment", &c.canRedo);
  RegisterCondition(u"IsLocked", u"Is app locked with Halvard", &c.isLocked);
  RegisterCondition(u"IsSyncLocked", u"are all externals machines syncronised", &c.isSyncLocked);
}

void Macros::SetConditionSource(std::function<MacroConditionInputs()> source) {
  m_conditionSource = std::move(source);
}

void Macros::UpdateConditions() {
  const MacroConditionInputs in = m_conditionSource ? m_conditionSource() : MacroConditionInputs{};
  ConditionFlags& c = *m_conditions;
  const int speed = in.hasEngine ? in.playSpeed : 0;
  c.isFFwding.store(speed > 10000);
  c.isRewinding.store(speed < 0);
  c.isPlaying.store(in.hasEngine && speed >= 0 && speed <= 10000 && in.enginePlaying);
  c.isRecording.store(in.hasEngine && in.engineRecording);
  c.isStopped.store(speed == 0);
  c.mouseEditingTypeSTime.store(in.hasMainFrame && in.mouseEditingType == 2);
  c.mouseEditingTypeClips.store(in.hasMainFrame && in.mouseEditingType == 1);
  c.canUndo.store(in.hasMainFrame && in.undoPosition > 1);
  c.canRedo.store(in.hasMainFrame && in.undoCount - in.undoPosition > 0);
  if (in.hasMachine) {
    c.isLocked.store(in.masterLocked);
    c.isSyncLocked.store(in.rackLocked);
  }
}

int Macros::GetConditionValue(const char16_t* name) const {
  const std::u16string_view n = plat::WideView(name != nullptr ? name : u"");
  const ConditionFlags& c = *m_conditions;
  const struct {
    const char16_t* name;
    const std::atomic<int>* flag;
  } all[] = {
      {u"IsPlaying", &c.isPlaying},
      {u"IsFFwding", &c.isFFwding},
      {u"IsRewinding", &c.isRewinding},
      {u"IsRecording", &c.isRecording},
      {u"IsStopped", &c.isStopped},
      {u"IsMacroPlaying", &m_playingFlag},
      {u"IsMacroRecording", &m_recordingFlag},
      {u"IsMacroPaused", &m_pausedFlag},
      {u"MouseEditingTypeSTime", &c.mouseEditingTypeSTime},
      {u"MouseEditingTypeClips", &c.mouseEditingTypeClips},
      {u"CanUndo", &c.canUndo},
      {u"CanRedo", &c.canRedo},
      {u"IsLocked", &c.isLocked},
      {u"IsSyncLocked", &c.isSyncLocked},
  };
  for (const auto& e : all) {
    if (n == e.name) return e.flag->load();
  }
  return -1;
}

Macros& GetActionHistory() {
  static Macros instance;
  static const bool registered = [] {
    instance.RegisterConditions();
    g_trailOwner.store(&instance);
    SetActionTrailSource(&CopyTrail, &TrailName);
    return true;
  }();
  (void)registered;
  return instance;
}

// ---------------------------------------------------------------------------
// Condition table

bool RegisterCondition(const char16_t* name, const char16_t* description, std::atomic<int>* flag) {
  if (flag == nullptr) return false;
  const std::u16string_view n = plat::WideView(name != nullptr ? name : u"");
  const std::u16string_view d = plat::WideView(description != nullptr ? description : u"");
  std::lock_guard<std::mutex> lock(ConditionMutex());
  std::vector<ConditionEntry>& table = ConditionTable();
  if (table.size() == table.capacity()) table.reserve(table.size() + 1000);
  table.push_back(ConditionEntry{std::u16string(n.substr(0, 63)), std::u16string(d.substr(0, 63)), flag});
  return true;
}

std::atomic<int>* FindCondition(const char16_t* name) {
  const std::u16string_view n = plat::WideView(name != nullptr ? name : u"");
  std::lock_guard<std::mutex> lock(ConditionMutex());
  for (const ConditionEntry& e : ConditionTable()) {
    if (e.name == n) return e.flag;
  }
  return nullptr;
}

int GetConditionCount() {
  std::lock_guard<std::mutex> lock(ConditionMutex());
  return static_cast<int>(ConditionTable().size());
}

bool GetConditionText(int index, std::u16string& name, std::u16string& description) {
  std::lock_guard<std::mutex> lock(ConditionMutex());
  const std::vector<ConditionEntry>& table = ConditionTable();
  if (index < 0 || static_cast<std::size_t>(index) >= table.size()) return false;
  name = table[static_cast<std::size_t>(index)].name;
  description = table[static_cast<std::size_t>(index)].description;
  return true;
}
