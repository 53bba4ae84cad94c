// The message pre-filter of the main window's loop: an application event filter that
// takes key presses meant for the main window or a modeless tool window over it out of
// the keyboard path. A field that takes typed keys (line and text edits, spin boxes,
// combos, lists) keeps every key, and while a modal dialog is open nothing is taken.
// Special keys go into the special-key queue (SpecialKeys.h); keys of the accelerator
// table in force (main window only) post their command to the frame's router. The mouse
// wheel zooms (FilterWheel). Paint and timer events are never looked at; each top-level
// window shown or hidden gets a line in the debug log.
#pragma once

#include <QObject>

class CMainFrame;

class MessagePreFilter : public QObject {
 public:
  explicit MessagePreFilter(QObject* parent = nullptr) : QObject(parent) {}

  /// Whether key events for `object` belong to a field that takes text.
  static bool IsTextInput(const QObject* object);
  /// The pre-filter's decision for an event meant for `receiver` (true: taken).
  static bool Filter(CMainFrame* frame, QObject* receiver, QEvent* event);
  /// The mouse wheel over the main window (no modal dialog, no drawn menu open): over
  /// the scroller window it zooms the audio scrollers (actions 150 and 151), over the
  /// dialog bar it is left to the bar, anywhere else it zooms the track view's time axis
  /// (CTrackView::WheelZoom: Control zooms about the time under the pointer). True: taken.
  static bool FilterWheel(CMainFrame* frame, QObject* receiver, QEvent* event);

 protected:
  /// The debug log's line for a top-level window shown or hidden: its name, title, native
  /// window, whether it is modal and where its buttons are (the tests close what a command
  /// opened as a user does).
  static void LogWindowShown(const QObject* watched, const QEvent* event);
  bool eventFilter(QObject* watched, QEvent* event) override;
};
