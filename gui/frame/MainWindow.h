// The program's main window: a work area covered by the display window, in which the
// drawn menu bar (along the top), the filler panel under it, the track information
// panel (left) and the meters (right) and the skinned status bar (along the bottom) are
// drawn, and a status line. Its GUI timer (1014, every 250 ms) refreshes the skinned
// controls' states; its panel timer asks the track information panel and the filler
// for an update. Commands the menu chooses go to its command router.
#pragma once

#include <QMainWindow>

#include <memory>
#include <string>

class CDDMenu;
class CDXWin;
struct MenuResource;
class CFillerDialog;
class CommandRouter;
class CStatusBarDialog;
class CTrackInfoDisplay;
class GuiTimer;
class MeterPanel;
class QLabel;
class QTimer;
class SkinnedPanel;
class VideoViews;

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
  SkinnedPanel* StatusPanel() const;
  CStatusBarDialog* StatusBar() const { return m_statusPanel.get(); }
  CFillerDialog* FillerPanel() const { return m_filler.get(); }
  CTrackInfoDisplay* TrackInfoPanel() const { return m_trackInfo.get(); }
  MeterPanel* Meters() const { return m_meters.get(); }
  CDDMenu* MenuBar() const { return m_menu.get(); }
  CommandRouter* Router() const { return m_router; }
  /// The video windows (null unless video mode or two monitors).
  VideoViews* Video() const { return m_video.get(); }
  /// The work area the views fill.
  QWidget* WorkArea() const { return m_workArea; }
  /// `view` (a child of the work area) fills the part of the work area the panels leave:
  /// below the menu bar and the filler, between the track information panel and the
  /// meters, above the status bar.
  void SetWorkView(QWidget* view);
  /// The view SetWorkView placed (the track view area in the program), or null.
  QWidget* WorkView() const { return m_view; }

 protected:
  bool event(QEvent* event) override;
  /// The work area's size: the panels follow it.
  bool eventFilter(QObject* watched, QEvent* event) override;

  /// Where the panels go in the work area (the menu bar, filler, track information
  /// panel, meters and status bar), and where the work view goes in what they leave.
  virtual void PlacePanels();
  virtual void PlaceView();
  /// The menu the bar shows.
  virtual std::shared_ptr<MenuResource> BarMenu() const;
  /// Whether the panels come with the video windows (video mode or two monitors).
  virtual bool WantsVideoViews() const;
  /// Makes the video windows in the display window, once; false without a display
  /// window. Their surfaces come with the next layout.
  bool MakeVideoViews();
  /// The work area changed its size; here the panels are laid out again at once.
  virtual void OnWorkAreaResized();
  /// Places the panels and the view again and makes the panels' surfaces for the new
  /// sizes, with the frame loop's drawing held meanwhile.
  void RelayOut();
  void ClearWorkArea();
  CDXWin* Display() const { return m_display.get(); }
  int DisplayWidth() const { return m_displayWidth; }

 private:
  void LayOutPanels();

  QWidget* m_workArea = nullptr;
  QWidget* m_view = nullptr;
  QLabel* m_status = nullptr;
  void UpdatePanels();

  std::unique_ptr<CDXWin> m_display;
  std::unique_ptr<CStatusBarDialog> m_statusPanel;
  std::unique_ptr<CFillerDialog> m_filler;
  std::unique_ptr<CTrackInfoDisplay> m_trackInfo;
  std::unique_ptr<MeterPanel> m_meters;
  std::unique_ptr<CDDMenu> m_menu;
  std::unique_ptr<VideoViews> m_video;
  CommandRouter* m_router = nullptr;
  QTimer* m_panelTimer = nullptr;
  std::unique_ptr<GuiTimer> m_guiTimer;
  int m_fillerHeight = 0;
  int m_panelHeight = 0;
  int m_displayWidth = 0;
};
