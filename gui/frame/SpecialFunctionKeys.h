// What a special key does once the main window's timer takes it from the special-key
// queue: the key code with the Ctrl and Shift flags chooses one of three tables (Ctrl
// and Shift; Ctrl alone; no Ctrl, Shift ignored), and each entry posts an action, runs
// one of the frame's commands, or (Tab) closes the drawn menu before it posts. A key of
// none of them is logged as unknown and otherwise ignored.
//
// The plan is worked out without posting anything, so the developer tool can print
// what a key would do; the frame runs it.
//
// No Qt here.
#pragma once

#include <string>
#include <vector>

#include "base/Ptr.h"

class Action;

struct SpecialKeyContext {
  /// The project's sample rate (Ctrl+Shift+H locates five seconds back).
  double sampleRate = 48000.0;
};

struct SpecialKeyPlan {
  /// The key is in its table.
  bool known = false;
  /// The drawn menu closes first (Tab while the menu has the keyboard focus).
  bool closeMenusFirst = false;
  /// A frame command to run (0: none), before the actions.
  int command = 0;
  /// The actions to post, in order.
  std::vector<Ptr<Action>> actions;
  /// What the plan does where its actions' texts do not say it plainly.
  std::string note;
};

/// The plan of a key: `key` the virtual-key code (the low byte of the queue's word).
SpecialKeyPlan PlanSpecialFunctionKey(int key, bool ctrl, bool shift, const SpecialKeyContext& context);

/// The play speeds of the letter row Q W E R T Y U I O P A S D F G with Ctrl and Shift:
/// a slider from full reverse (Q) over standing still (I) to full forward (G).
int LetterRowSpeed(char letter, bool* found = nullptr);
