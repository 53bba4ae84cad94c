// The rack window ("rack.gix"): the operator's view of one rack of machines. It is the
// window of a RackController (the machine-control facade's rack, or a further rack of
// its own): it installs itself as the controller's face-plate, port-picker and question
// host, stacks one face plate per machine down its machine area (control 1000) and
// scrolls them as a column, and carries the rack-wide buttons (add, remove, configure,
// drop-in record, the mini rack) and the rack menu (rack files, preroll, master
// switching, frame rate, video recording, about), shown on a right click.
//
// A 40 ms timer drives the live display: the controller's tick (title, drop-in end,
// device changes), the face plates' lamps, face plates rebuilt when their machine wants
// another skin, the rate and lock indicators and the drop-in lamps. While the facade
// pauses the rack the timer does nothing else. GUI thread only.
#pragma once

#include <QBasicTimer>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "control/machines/RackController.h"
#include "gui/dialogs/CMachineDialog.h"

class CMiniRack;
class QMenu;
class QScrollBar;
class VirtualControllerDlg;

class CMachineRackDlg : public CMachineDialog, public RackControllerUi, public FacePlateHost {
  Q_OBJECT

 public:
  static constexpr int kTimerId = 1000;
  static constexpr int kTickMs = 40;
  static constexpr int kMachineArea = 1000;
  static constexpr int kRateText = 1056;
  static constexpr int kMasterName = 1020;
  static constexpr int kRateDisplay = 1194;
  static constexpr int kDropInLamp = 1061;
  static constexpr int kExecute = 1304;
  static constexpr int kExecuteText = 1305;
  static constexpr int kRackNameLength = 63;
  // The rack menu's commands.
  enum MenuCommand : int {
    kAbout = 16, kRename = 18, kSaveRack = 19, kLoadRack = 20, kSaveAs = 21, kSetPreroll = 22,
    kNoMasterSwitching = 23, kAutoSwitchMaster = 24, kAutoSwitchVtr = 25, kFilm = 32, kPal = 33, kNtsc = 34,
    kNtscDrop = 35, kAllowVideoRecording = 36, kClearRack = 37,
  };

  /// The window of `rack` (not owned); with `owned` the window keeps the controller and
  /// ends with it (a further rack window).
  explicit CMachineRackDlg(RackController* rack, QWidget* parent = nullptr);
  CMachineRackDlg(std::unique_ptr<RackController> rack, QWidget* parent = nullptr);
  ~CMachineRackDlg() override;

  RackController& Controller() const { return *m_controller; }
  const Ptr<MachineControlGroup>& Rack() const { return m_controller->Rack(); }

  /// Makes the window (hidden) and its skin, menus and timer; false when the skin
  /// cannot be loaded.
  bool Create(QWidget* owner = nullptr);
  bool OnInitDialog() override;
  void OnCommand(int id) override;
  /// A command of the rack menu (the ids above); false for an unknown one.
  bool OnMenuCommand(int id);
  void OnOK() override;
  void OnCancel() override;

  /// One tick of the 40 ms timer (the timer calls it; tests and tools may too).
  void Tick();
  void LayoutFacePlates();
  void RedrawFacePlates();
  void UpdateFrameRateDisplay();
  void ToggleDropIn();
  /// The face plate of a slot, or null.
  CMachineDialog* FacePlate(int slot) const;
  /// The rack menu as it stands (for dumps): "ID TEXT [checked]" per item, "-" for a
  /// separator, pop-ups indented.
  QStringList MenuItems() const;
  int ScrollOffset() const { return m_scrollOffset; }
  /// Scrolls as the scroll bar's actions do: line and page steps, top and bottom.
  enum class Scroll { kLineUp, kLineDown, kPageUp, kPageDown, kTop, kBottom };
  void ScrollBy(Scroll how);
  /// The wheel: half the delta, down for negative deltas.
  void WheelBy(int delta);
  CMiniRack* MiniRack() const;
  /// A face-plate message from the mini rack (kMiniRackClosed) or a plate.
  void FacePlateMessage(int message, int rackIndex) override;

  // RackControllerUi.
  std::unique_ptr<MachineFacePlate> MakeFacePlate(const Ptr<VMachine>& machine, const std::u16string& skin) override;
  int PickPort(int kind, bool probe) override;
  void RackChanged() override;
  // FacePlateHost.
  MultiPortCommProcessor* FacePlateCard() override { return m_controller->Card(); }
  bool MoveMachineToPort(const Ptr<VMachine>& machine, int port, bool second) override;

  /// Called with the port picker before it runs (the developer tool watches its rows).
  static void SetPortPickerWatch(std::function<void(class CSelectPortDlg&)> watch);
  /// Whether a window rebuilds its face plate: its folder or its skin is not the
  /// machine's (without regard to case).
  static bool NeedsRebuild(const CMachineDialog& plate, VMachine& machine);

 protected:
  void timerEvent(QTimerEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void Construct();
  CMachineDialog* NewFacePlate(VMachine& machine) const;
  void PlaceFacePlate(CMachineDialog* plate);
  void RebuildFacePlate(int slot);
  void IdentifyMachine(int slot);
  void ShowMasterName();
  void UpdateMasterModeCheck();
  void UpdateTitle();
  void BuildMenus();
  void RemoveMachines();
  void ConfigureRack();
  void OpenMiniRack();
  void CloseMiniRack();
  void SetScrollOffset(int offset);
  bool AskRackPath(bool open, const std::u16string& proposed, std::u16string* path);
  bool AskSavePath(const std::u16string& proposed, std::u16string* path) override;
  QRect MachineArea() const;
  void Close();

  RackController* m_controller;
  std::unique_ptr<RackController> m_ownedController;
  int m_scrollOffset = 0;
  int m_scrollRange = 100;
  int m_scrollPage = 99;
  int32_t m_shownRateNumerator = 0, m_shownRateDenominator = 1;
  bool m_shownProgressive = false;
  bool m_shownReferenceValid = false;
  bool m_rateShownOnce = false;
  bool m_shownGroupLock = true;
  int m_shownMasterMode = -1;
  bool m_relayoutPending = false;
  bool m_scrollRelayoutPending = false;
  int64_t m_relayoutTime = 0;
  QPointer<CMiniRack> m_miniRack;
  QPoint m_miniRackPosition{10, 10};
  QPointer<VirtualControllerDlg> m_jogPanel;
  QMenu* m_menu = nullptr;
  QMenu* m_rateMenu = nullptr;
  QMenu* m_masterMenu = nullptr;
  QScrollBar* m_scrollBar = nullptr;
  QBasicTimer m_timer;
  std::u16string m_shownTitle;
  bool m_closing = false;
};
