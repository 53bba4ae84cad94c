// The base of every machine-control window: a skinned window (CMFCGuixDialog) bound to
// one machine of a rack. It finds the well-known controls of a face plate in its skin
// (only those the skin made: every feature tests for its control), shows the machine's
// lamps, times, status and errors, and turns button presses into requests the rack
// carries out (source 0, a face-plate button) or into messages to its rack window
// (make timecode master, rebuild the face plate, align the offset, rack changed), which
// reach the window through the event loop.
//
// Machines are read only through their getters; the rack window calls RefreshStatus
// on each of its ticks (texts refresh on every 11th call) and RefreshTexts after a
// change. The rack group owns a FacePlateHandle, not the window: the handle may be
// asked to refresh from any thread and deletes the window when the rack lets it go.
// Everything else runs on the GUI thread.
#pragma once

#include <QPointer>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "base/Ptr.h"
#include "control/machines/MachineControlGroup.h"
#include "gui/dialogs/CMFCGuixDialog.h"

class CCoolButton;
class GuixTextControl;
class MultiPortCommProcessor;
class VMachine;

/// What a face plate asks of the rack window that holds it.
class FacePlateHost {
 public:
  virtual ~FacePlateHost() = default;
  /// A face plate's message (kMakeMaster, kRebuild, kAlignToMaster, kRackChanged) with
  /// its rack index; delivered from the event loop, never inside the plate's handler.
  virtual void FacePlateMessage(int message, int rackIndex) = 0;
  /// The comm card (null: none).
  virtual MultiPortCommProcessor* FacePlateCard() { return nullptr; }
  /// Moves the machine to another port (its second port with `second`); the rack
  /// gives the old port back. False when the port cannot be taken.
  virtual bool MoveMachineToPort(const Ptr<VMachine>& machine, int port, bool second) {
    (void)machine, (void)port, (void)second;
    return false;
  }
};

class CMachineDialog : public CMFCGuixDialog {
  Q_OBJECT

 public:
  // The messages to the rack window.
  static constexpr int kMakeMaster = 1096;
  static constexpr int kRebuild = 1097;
  static constexpr int kAlignToMaster = 1099;
  static constexpr int kMiniRackClosed = 1100;
  static constexpr int kRackChanged = 1101;
  // Colours of the texts (0xFFRRGGBB).
  static constexpr uint32_t kRed = 0xFFFF0000;
  static constexpr uint32_t kGreen = 0xFF32B432;
  static constexpr uint32_t kNormal = 0xFF4415A0;
  static constexpr uint32_t kAmber = 0xFFB48C28;

  explicit CMachineDialog(QWidget* parent = nullptr);
  ~CMachineDialog() override;

  void SetMachine(const Ptr<VMachine>& machine) { m_machine = machine; }
  const Ptr<VMachine>& GetMachine() const { return m_machine; }
  void SetRackIndex(int index) { m_rackIndex = index; }
  int GetRackIndex() const { return m_rackIndex; }
  void SetHost(FacePlateHost* host, QObject* hostObject);
  FacePlateHost* Host() const { return m_hostObject ? m_host : nullptr; }
  /// 1 9-pin, 2 MIDI: the ports the port picker offers for this window's machine.
  void SetPortKind(int kind) { m_portKind = kind; }
  int GetPortKind() const { return m_portKind; }

  bool OnInitDialog() override;
  void BindControls() override;
  /// Texts and the slow lamps; resets the refresh count.
  virtual void RefreshTexts();
  /// The lamps, times, errors and status; every 11th call RefreshTexts.
  virtual void RefreshStatus(bool dropInArmed);
  void SetCorrectedDisplay(bool on);
  bool IsCorrectedDisplay() const { return m_showCorrected; }

  void OnCommand(int id) override;
  /// OK and Cancel close the window only when the skin has that control.
  void OnOK() override;
  void OnCancel() override;

  /// The blink phase: the first 500 ms of every second of the program's tick count.
  static bool BlinkPhase();
  /// The LTC reader's phase text: (p - one frame when p exceeds half a frame) + 8.
  static int LtcPhaseDisplay(int64_t phaseMs, int roundedRate);
  /// A delay as a face plate shows it: minus one frame when above half a frame.
  static int DelayDisplay(int64_t delayMs, int roundedRate);
  /// The name text with a rate mismatch: "%s %d:%s".
  static std::u16string MismatchName(const std::u16string& name, int rate, int drop);

 protected:
  /// A lamp of the skin (a two-state button) set on or off.
  void SetLamp(int id, bool on);
  void SetText(int id, const std::u16string& text);
  void SetTextColour(int id, uint32_t colour);
  GuixTextControl* Text(int id) const;
  CCoolButton* Button(int id) const;
  /// Queues a message to the rack window with this window's rack index.
  void SendToRack(int message);
  /// The locate keypad: true with the time entered.
  bool AskTime(const std::u16string& caption, const std::u16string& okText, int mode, SAMPLE64* time);
  /// The port picker for this window's kind on the machine's connection (second: its
  /// second connection); the rack moves the machine when a new port is chosen.
  void PickPortFor(bool second);

  Ptr<VMachine> m_machine;
  int m_rackIndex = 0;
  std::u16string m_statusText;
  int m_portKind = 1;
  bool m_showCorrected = true;
  int m_refreshCount = 0;
  int m_nameColourState = -1;
  int m_statusColourState = -1;
  int m_errorColourState = -1;
  bool m_rateMismatch = false;

 private:
  FacePlateHost* m_host = nullptr;
  QPointer<QObject> m_hostObject;
};

/// The process-wide "Allow Video Recording" of the rack windows (off at start): the
/// rack's system menu and its configuration toggle it, the arming dialog reads it.
bool IsVideoRecordingAllowed();
void SetVideoRecordingAllowed(bool allowed);

/// What the rack group holds of a face plate: the plate's window, deleted with the
/// handle (on the GUI thread) when it still exists. Refreshes asked for on another
/// thread wait for the rack window's next tick (TakeRefresh).
class FacePlateHandle : public MachineFacePlate {
 public:
  explicit FacePlateHandle(CMachineDialog* plate);
  ~FacePlateHandle() override;
  void SetMachine(const Ptr<VMachine>& machine, int slot) override;
  void SetSlot(int slot) override;
  void SetCorrectedDisplay(bool on) override;
  void Show() override;
  void Refresh() override { m_refresh.store(true); }
  CMachineDialog* Plate() const { return m_plate.data(); }
  /// Applies a pending refresh and corrected-display change (GUI thread).
  void ApplyPending();

 private:
  QPointer<CMachineDialog> m_plate;
  std::atomic<bool> m_refresh{false};
  std::atomic<int> m_corrected{-1};
};
