// The few X11 questions the program asks of the windows it shares with plug-ins that
// draw into them themselves: whether the windows are X11 windows at all, whether the
// server has made what was asked for, and which windows another client put inside one.
#pragma once

#include <QWidget>

/// Whether the program's windows are X11 windows (the xcb platform).
bool X11WindowsInUse();
/// Waits until the X server has carried out every request the program sent (a round
/// trip), so that another client may name the program's new windows; false without X11.
bool X11Sync();
/// How many windows lie directly inside `window`; -1 without X11 or when it cannot be
/// asked.
int X11ChildWindowCount(WId window);
