// The keys the message pre-filter takes out of the keyboard path: Tab, Space, the
// numeric keypad, Enter and the left and right arrows, some Ctrl+letters and every key
// with Ctrl and Shift held. They go into the special-key queue, which the main window's
// timer drains into the special-function-key handler, and reach neither the window with
// the focus nor the accelerators. A text field keeps all its keys.
//
// No Qt here.
#pragma once

#include "base/RequestQueue.h"

/// An entry: the virtual-key code, plus kSpecialKeyCtrl with Ctrl down and
/// kSpecialKeyShift with Shift down.
constexpr int kSpecialKeyCtrl = 0x2000;
constexpr int kSpecialKeyShift = 0x1000;

struct KeyFilterInput {
  int virtualKey = 0;
  bool ctrl = false;
  bool shift = false;
  /// The main window has its drawn menu, and the menu has the keyboard focus.
  bool menuExists = false;
  bool menuHasFocus = false;
  /// The key goes to a field that takes text.
  bool textInput = false;
};

/// The queue entry of a key-down the pre-filter takes, or -1 for a key it leaves.
int SpecialKeyEntry(const KeyFilterInput& key);

/// The process-wide queue of taken keys: 50 slots, of which 49 can be filled (a key
/// pressed while 49 wait is dropped with "Q overflow with %d"). Any thread.
class SpecialKeyQueue : public RequestQueue<int, 50> {};

SpecialKeyQueue& TheSpecialKeyQueue();
