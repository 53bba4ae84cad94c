// The display window's widget: it shows the front image of its CDDWin (the frame the
// frame loop presented last) and turns the window system's events into the display
// window's messages: creation, size, activation, Alt+Enter, destruction. The drawn child
// windows are widgets above it that paint nothing of their own (DDChildWidget), so this
// picture shows through them. Application messages posted by the display window go to
// the parent frame.
#pragma once

#include <QWidget>

#include <atomic>

#include "gui/draw/CDDWin.h"

class DDWinWidget : public QWidget, public DDWinView {
  Q_OBJECT

 public:
  DDWinWidget(CDDWin& window, QWidget* parent);
  ~DDWinWidget() override;

  // DDWinView.
  void PostUpdate() override;
  void PostAppMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  void ReportThreadFailure(const std::string& what, bool fatal) override;
  DRect ClientRect() override;
  DRect ScreenRect() override;
  int ScreenDepth() override;
  int ScreenRefreshRate() override;
  DPoint ClientOrigin() override;
  void SetFullScreen(bool on, const DRect& saved) override;
  void ShowMessageBox(const std::string& text) override;

  /// Where application messages go (the parent frame; the parent widget by default).
  void SetMessageTarget(QObject* target) { m_messageTarget = target; }
  /// Repaints posted by the frame loop so far (each a coalesced update).
  int PostedUpdates() const { return m_postedUpdates.load(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  CDDWin& m_window;
  QObject* m_messageTarget = nullptr;
  std::atomic<bool> m_updatePending{false};
  std::atomic<int> m_postedUpdates{0};
  std::atomic<int> m_originX{0}, m_originY{0};
  bool m_destroyed = false;
  QRect m_savedGeometry;
  QWidget* m_savedParent = nullptr;
};
