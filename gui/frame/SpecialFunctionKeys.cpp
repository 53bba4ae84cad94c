/*
 * Translates a key press with its modifiers into a plan: actions to run, or a menu command number,
 * without running anything itself. PlanSpecialFunctionKey picks one of three planners by Ctrl and
 * Shift. Each planner sets `known` first and clears it when no key matches, so callers must look
 * at `known` before using the rest. Letters are compared as capitals, which is how Windows key
 * codes give them.
 */
#include "gui/frame/SpecialFunctionKeys.h"

#include <cmath>
#include <cstring>

#include "actions/Action.h"
#include "actions/ActionPrototypes.h"
#include "actions/GenericActionArguments.h"
#include "platform/WinUser.h"
#include "runtime/Sample64.h"

using namespace win;

namespace {

Ptr<Action> KeyAction(int action) { return CreateAction(action); }

/// An action with int parameters, in order (the rest keep their defaults).
Ptr<Action> KeyActionInts(int action, std::initializer_list<int> values) {
  Ptr<Action> a = CreateAction(action);
  // An action that could not be made, or that takes no arguments, is returned as it is and the
  // values are dropped.
  GenericActionArguments* args = a && a->HasArguments() ? a->GetArguments() : nullptr;
  if (args == nullptr) return a;
  int i = 0;
  for (const int v : values) {
    // Values beyond the action's own parameter count are ignored, as are those after the third,
    // since only three setters are used here.
    if (i >= args->GetParamCount()) break;
    if (i == 0) args->SetParam1(v);
    if (i == 1) args->SetParam2(v);
    if (i == 2) args->SetParam3(v);
    ++i;
  }
  return a;
}

Ptr<Action> PlayAt(int speed) { return KeyActionInts(0, {speed}); }

void PlanCtrlShift(int key, const SpecialKeyContext& context, SpecialKeyPlan& plan) {
  plan.known = true;
  switch (key) {
    case 0x2C: case VK_OEM_COMMA: plan.command = 33999; return;   // Nudge Left
    case 0x2E: case VK_OEM_PERIOD: plan.command = 34000; return;  // Nudge Right
    case '1': plan.actions.push_back(KeyAction(4)); return;       // Rewind
    case '2': plan.actions.push_back(KeyAction(3)); return;       // FastForward
    case '3': plan.actions.push_back(KeyAction(208)); return;     // GotoInPoint
    case '4': plan.actions.push_back(KeyAction(209)); return;     // GotoOutPoint
    case '5': plan.actions.push_back(KeyAction(210)); return;     // GotoPrerollPoint
    case 'B': plan.actions.push_back(KeyAction(179)); return;     // ShowOrHideAdrDialog
    case 'C': plan.actions.push_back(KeyAction(183)); return;     // AdrMarkIn
    case 'V': plan.actions.push_back(KeyAction(184)); return;     // AdrMarkOut
    case 'X': plan.actions.push_back(KeyAction(185)); return;     // AdrEditEvent
    case 'Z': plan.actions.push_back(KeyAction(182)); return;     // AdrTake
    case 'H': {
      // Five seconds back from here, then play.
      const double rate = context.sampleRate > 0 && std::isfinite(context.sampleRate) ? context.sampleRate : 48000.0;
      // The rate is rounded before it is multiplied: 44100 gives 220500 samples, and 47952.05
      // gives 239760.
      const int64_t back = int64_t(std::llround(rate)) * 5;
      Ptr<Action> a = CreateAction(8);
      if (GenericActionArguments* args = a && a->HasArguments() ? a->GetArguments() : nullptr) {
        args->SetParam1(SAMPLE64(back));
        args->SetParam2(2);
        args->SetParam3(false);
      }
      plan.actions.push_back(a);
      plan.note = "locate " + std::to_string(back) + " samples back, then Play";
      return;
    }
    default:
      break;
  }
  bool found = false;
  // Tried only after the switch, so keys with a case of their own come first. The range check
  // keeps other key codes from being cut down to a char that happens to match a letter.
  const int speed = key >= 'A' && key <= 'Z' ? LetterRowSpeed(char(key), &found) : 0;
  if (found) {
    plan.actions.push_back(PlayAt(speed));
    return;
  }
  plan.known = false;
}

void PlanCtrl(int key, SpecialKeyPlan& plan) {
  plan.known = true;
  switch (key) {
    case 'A': plan.actions.push_back(KeyAction(52)); return;                // ToggleArmSelectedTracks
    case 'F': plan.actions.push_back(KeyActionInts(32, {0})); return;       // SwitchVideoViewMode
    case 'G': plan.actions.push_back(KeyActionInts(99, {0})); return;       // Rotate
    case 'I': plan.actions.push_back(KeyAction(190)); return;               // MachineControlMaster
    case 'L': plan.actions.push_back(KeyActionInts(176, {0, 0})); return;   // MachineControlLock
    case 'M': plan.actions.push_back(KeyActionInts(111, {1, 0})); return;   // AddLocator: video, no prompt
    case 'O': plan.actions.push_back(KeyAction(191)); return;               // MachineControlSlave
    case 'P': plan.actions.push_back(KeyAction(192)); return;               // MachineControlLtcSlave
    case 'Q': plan.actions.push_back(KeyAction(101)); return;               // SetInPoint
    case 'R': plan.actions.push_back(KeyActionInts(2, {0, 0})); return;     // Record now
    case 'T': plan.actions.push_back(KeyAction(200)); return;               // ToggleBurntInTimeCodeDisplay
    case 'U': plan.actions.push_back(KeyAction(189)); return;               // MachineControlMasterVtr
    case 'W': plan.actions.push_back(KeyAction(102)); return;               // SetOutPoint
    default: plan.known = false; return;
  }
}

// Also serves Shift without Ctrl, since the caller sends everything without Ctrl here; Shift makes
// no difference to the plan.
void PlanPlain(int key, SpecialKeyPlan& plan) {
  plan.known = true;
  if (key == VK_TAB) {
    plan.closeMenusFirst = true;
    plan.actions.push_back(KeyAction(30));  // ViewHalvardRack
  } else if (key == VK_RETURN) {
    plan.actions.push_back(KeyAction(72));  // Paste
  } else if (key == VK_SPACE) {
    plan.command = 33988;  // Play/Stop
  } else if (key == VK_LEFT) {
    plan.actions.push_back(KeyActionInts(91, {0}));
  } else if (key == VK_RIGHT) {
    plan.actions.push_back(KeyActionInts(92, {0}));
  } else if ((key >= VK_NUMPAD0 && key <= VK_NUMPAD0 + 9) || key == VK_ADD || key == VK_SUBTRACT) {
    // The key code itself travels as the second parameter: numpad 3 is 99, so the action receives
    // 0 and 99.
    plan.actions.push_back(KeyActionInts(26, {0, key}));  // LocateUser with the key
  } else if (key == VK_DECIMAL) {
    plan.actions.push_back(KeyActionInts(26, {5, 0}));
  } else {
    plan.known = false;
  }
}

}  // namespace

int LetterRowSpeed(char letter, bool* found) {
  static const char kRow[] = "QWERTYUIOPASDFG";
  static constexpr int kSpeeds[] = {-1000, -857, -714, -500, -428, -285, -143, 0, 143, 285, 428, 500, 714, 857, 1000};
  // strchr also finds the closing zero of the string, so letter 0 is kept out; it would otherwise
  // index one past the last speed.
  const char* at = letter != 0 ? std::strchr(kRow, letter) : nullptr;
  if (found != nullptr) *found = at != nullptr;
  return at != nullptr ? kSpeeds[at - kRow] : 0;
}

SpecialKeyPlan PlanSpecialFunctionKey(int key, bool ctrl, bool shift, const SpecialKeyContext& context) {
  SpecialKeyPlan plan;
  // Only the low byte names the key: 0x141 is handled as 0x41, the letter A.
  key &= 0xFF;
  if (ctrl && shift) {
    PlanCtrlShift(key, context, plan);
  } else if (ctrl) {
    PlanCtrl(key, plan);
  } else {
    PlanPlain(key, plan);
  }
  return plan;
}
