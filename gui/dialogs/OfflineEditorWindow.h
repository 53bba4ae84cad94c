// OfflineEditorWindow: the window in which an offline plug-in library shows its own
// editor, drawn by the plug-in into a native child window that covers the client area,
// sized as the plug-in asks.
//
// The effects manager's thread holds it through an OfflineEditorFrame that the editor
// factory makes (MakeOfflineEditorFrame): the frame's operations run on the GUI thread
// (posted, never awaited, but for the making, which waits a few seconds at most for the
// native window to exist), and what the manager reads back (the native window, whether
// it is on show, where it stands) is kept by the frame itself. Closing the window hides
// it; the manager's next turn then hides the plug-in's editor.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "effects/EffectEditorFactory.h"
#include "gui/draw/CCoolDialog.h"

struct OfflineEditorState;

class OfflineEditorWindow : public CCoolDialog {
  Q_OBJECT

 public:
  /// How long the manager's thread waits for the window to be made on the GUI thread.
  static constexpr int kMakeWaitMs = 5000;

  OfflineEditorWindow(const QString& title, std::shared_ptr<OfflineEditorState> state, QWidget* parent = nullptr);
  ~OfflineEditorWindow() override;
  const char* GetName() const override { return "OfflineEditorWindow"; }
  bool OnInitDialog() override;

  /// The native window handed to the plug-in.
  QWidget* Host() const { return m_host; }
  void SetClientSize(int width, int height);
  /// The windows on show of the offline editors (GUI thread).
  static std::vector<OfflineEditorWindow*> OpenWindows();

 protected:
  void hideEvent(QHideEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void KeepPlacement();

  std::shared_ptr<OfflineEditorState> m_state;
  QWidget* m_host = nullptr;
  QSize m_clientSize{240, 120};
};

/// A window for an offline plug-in's own editor, owned by the window of `owner` (the
/// GUI's handle); from any thread. Without X11 windows its native window is 0.
OfflineEditorFrame* MakeOfflineEditorFrame(const std::u16string& title, HWND owner);
