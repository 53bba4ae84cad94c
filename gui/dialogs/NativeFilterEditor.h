// NativeFilterEditor ("Effect Parameters"): the window in which a plug-in filter (a VST 2
// plug-in) shows its own editor, drawn by the plug-in into a native child window that
// covers the client area, sized as the plug-in asks. The plug-in gets its periodic turn
// from the window's timer while the window is open, and its editor is closed when the
// window is closed or destroyed.
//
// A plug-in that gives no size before its editor opens gets the template's size until
// it gives one (asked again on each of the first kShowChecks turns). Only X11 windows can
// be handed to a plug-in: elsewhere, and for a plug-in that has put no window of its own
// into ours after kShowChecks turns, the filter's slider window (GenericFilterEditor)
// opens instead.
#pragma once

#include <QPointer>
#include <QTimer>

#include "base/Ptr.h"
#include "effects/VFilter.h"
#include "gui/draw/CCoolDialog.h"

class NativeFilterEditor : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kIdleMs = 50;
  /// Turns (of kIdleMs) the plug-in has to show its editor: 2 s.
  static constexpr int kShowChecks = 40;

  /// `editorSize` invalid: the template's size until the plug-in gives one.
  NativeFilterEditor(const Ptr<VFilter>& filter, QSize editorSize, QWidget* parent = nullptr);
  ~NativeFilterEditor() override;
  const char* GetName() const override { return "NativeFilterEditor"; }
  bool OnInitDialog() override;

  const Ptr<VFilter>& GetFilter() const { return m_filter; }
  /// The native window handed to the plug-in.
  QWidget* Host() const { return m_host; }
  /// Whether the plug-in's editor is open in the window.
  bool IsEditorOpen() const { return m_open; }
  /// Whether the plug-in has put a window of its own into ours.
  bool IsEditorShown() const { return m_shown; }
  int IdleTurns() const { return m_turns; }

  /// The filter's own editor: an open one comes to the top; one that was closed goes and
  /// a new one opens. Null when the filter has none or it cannot be shown here (then
  /// nothing is left open).
  static NativeFilterEditor* ShowFor(const Ptr<VFilter>& filter, QWidget* parent);
  static NativeFilterEditor* Find(const VFilter* filter);

 signals:
  /// The plug-in showed nothing in time: its editor is closed, the window goes and the
  /// slider window opens in its place.
  void EditorFailed();

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  bool OpenEditor();
  void CloseEditor();
  void FollowEditorSize();
  void OnIdle();

  Ptr<VFilter> m_filter;
  QSize m_editorSize;
  QWidget* m_host = nullptr;
  QTimer m_idle;
  bool m_open = false;
  bool m_shown = false;
  int m_turns = 0;
};

/// What VFilter::ShowEditor opens: the plug-in's own editor where it can be shown, else
/// (and when it fails to show) the slider window. An editor of the filter on show comes
/// to the top instead.
QDialog* ShowFilterEditor(const Ptr<VFilter>& filter, QWidget* parent);
