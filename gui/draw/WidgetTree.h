// A widget tree as text, one widget a line, indented by depth: kind, id (the control id
// when the widget has one, else its object name, else "-"), text, geometry in its
// parent and state. GUI tests compare whole dumps, so any change of a window's make-up
// shows in the test's expected text.
//
//   QMainWindow mainFrame "Orvix ZET 1.86" 0,0 1024x768 visible
//     QLabel statusText "Ready" 2,0 1020x20 visible
#pragma once

#include <QString>

class QWidget;

/// The dynamic property that holds a widget's control id.
inline constexpr const char* kControlIdProperty = "controlId";

QString DumpWidgetTree(const QWidget* root);
