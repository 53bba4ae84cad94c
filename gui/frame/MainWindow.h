// The program's main window: a work area, the display window along its bottom with the
// skinned status panel drawn in it, and a status line. Its GUI timer (1014, every
// 250 ms) refreshes the skinned controls' states.
#pragma once

#include <QMainWindow>

#include <memory>

class CDXWin;
class GuiTimer;
class QLabel;
class SkinnedPanel;

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  static constexpr int kDefaultWidth = 1024;
  static constexpr int kDefaultHeight = 768;

  /// `caption`: the program's version caption, the window's title.
  explicit MainWindow(const QString& caption, QWidget* parent = nullptr);
  ~MainWindow() override;

  /// Shows `text` in the status line.
  void SetStatusText(const QString& text);
  /// Makes the display window and its skinned panels (their skins load now) and starts
  /// the GUI timer. Call once the program can tell the user what goes wrong.
  void CreatePanels();
  /// The status panel, once made (null before).
  SkinnedPanel* StatusPanel() const { return m_statusPanel.get(); }
  /// The work area the views fill.
  QWidget* WorkArea() const { return m_workArea; }
  /// `view` (a child of the work area) fills the work area above the panels.
  void SetWorkView(QWidget* view);

 protected:
  bool event(QEvent* event) override;
  /// The work area's size: the panels follow it.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void LayOutPanels();

  QWidget* m_workArea = nullptr;
  QWidget* m_view = nullptr;
  QLabel* m_status = nullptr;
  std::unique_ptr<CDXWin> m_display;
  std::unique_ptr<SkinnedPanel> m_statusPanel;
  std::unique_ptr<GuiTimer> m_guiTimer;
  int m_panelHeight = 0;
  int m_displayWidth = 0;
};
